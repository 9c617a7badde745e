/*
 * Answers the pages' platform calls from public fields that a test may change at any time, since
 * the overrides read them when called. A look-up that can fail does so while its error string is
 * filled or, for the Documents and program data folders, while the path is empty. Counters and the
 * list of starts record what the page asked for. The default paths lie under one temporary folder
 * that goes away with the object.
 */
#pragma once

#include "platform/platform.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>

#include <chrono>

// A machine with a Documents folder and a program data folder of the test's own and adapters and an installation id on cue;
// counts the lookups so a test can tell that none was made.
class FakePlatform : public Platform
{
public:
    // Documents is the temporary folder itself, so it exists from the start; clearing the field
    // makes the look-up fail.
    FakePlatform() { documents = folder.path(); }

    Fallible<QString> documentsFolder() const override
    {
        if (documents.isEmpty())
            return Fallible<QString>::failure(QStringLiteral("no Documents folder"));
        return Fallible<QString>::success(documents);
    }
    Fallible<QString> appDataFolder() const override
    {
        if (appData.isEmpty())
            return Fallible<QString>::failure(QStringLiteral("no program data folder"));
        return Fallible<QString>::success(appData);
    }
    Fallible<QList<NetworkAdapter>> networkAdapters() const override
    {
        // Counted before the error is checked, so a failed look-up counts as well.
        ++adapterLookups;
        if (!adapterError.isEmpty())
            return Fallible<QList<NetworkAdapter>>::failure(adapterError);
        return Fallible<QList<NetworkAdapter>>::success(adapters);
    }
    QCoro::Task<QString> defaultDownloadFolder() override
    {
        ++downloadFolderLookups;
        // Just a path: nothing here creates the folder.
        co_return folder.filePath(QStringLiteral("Downloads"));
    }
    Fallible<QString> installationId() const override
    {
        ++installationLookups;
        if (!installationError.isEmpty())
            return Fallible<QString>::failure(installationError);
        return Fallible<QString>::success(machineId);
    }
    Fallible<QList<local_facts::InterfaceAddresses>> interfaceAddresses() const override
    {
        if (!interfaceError.isEmpty())
            return Fallible<QList<local_facts::InterfaceAddresses>>::failure(interfaceError);
        return Fallible<QList<local_facts::InterfaceAddresses>>::success(interfaces);
    }
    // A copy, so the member keeps its text for the next call.
    QCoro::Task<QString> osVersion() override { co_return QString(os); }
    QString desktopFolder() const override { return desktop; }
    QString downloadsFolder() const override { return downloads; }

    QCoro::Task<bool> raiseWindow(WindowRole) override
    {
        // With a delay set, raiseRequests runs ahead of raiseAnswers while the look-up sleeps, and
        // chatWindowOpen is read after the sleep, so a test can still change the answer meanwhile.
        ++raiseRequests;
        if (raiseDelay.count() > 0)
            co_await QCoro::sleepFor(raiseDelay);
        ++raiseAnswers;
        co_return bool(chatWindowOpen);
    }
    void listenForRaise(WindowRole, std::function<void()>) override {}
    QString startDetached(const QString &program, const QStringList &arguments) override
    {
        // Nothing is launched, and the attempt is recorded whatever startError holds.
        starts.append({program, arguments});
        return startError;
    }

    // Must stay above appData, desktop and downloads: their initialisers call folder.filePath(),
    // and members are built in declaration order.
    QTemporaryDir folder;
    QString documents;
    // Not there until the program makes it, as on a first run.
    QString appData = folder.filePath(QStringLiteral("AppData/Torvane"));
    QList<NetworkAdapter> adapters;
    QString adapterError;
    QString machineId;
    QString installationError;
    QList<local_facts::InterfaceAddresses> interfaces;
    QString interfaceError;
    QString os = QStringLiteral("Windows 10 (Build 19045)");
    QString desktop = folder.filePath(QStringLiteral("Desktop"));
    QString downloads = folder.filePath(QStringLiteral("UserDownloads"));
    // The chat window: whether a running one is found, how long the look-up takes, what was started.
    bool chatWindowOpen = false;
    std::chrono::milliseconds raiseDelay{0};
    int raiseRequests = 0;
    int raiseAnswers = 0;
    struct Start
    {
        QString program;
        QStringList arguments;
    };
    QList<Start> starts;
    QString startError;
    // Mutable because the look-ups that count are const.
    mutable int adapterLookups = 0;
    mutable int installationLookups = 0;
    int downloadFolderLookups = 0;
};

