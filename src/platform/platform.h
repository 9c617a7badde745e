#pragma once

#include "core/chat/local_facts.h"
#include "core/device/network_adapter.h"
#include "core/fallible.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Operating-system facilities behind one interface: win/ calls Win32, posix/ serves the same
// through Qt and POSIX so that everything runs and is tested on Linux. Tests substitute their own.
// The program's two windows; each user runs at most one of each.
enum class WindowRole { Shop, Chat };

class Platform
{
public:
    virtual ~Platform() = default;

    // The current user's Documents folder; a failure when it cannot be determined or does not exist.
    virtual Fallible<QString> documentsFolder() const = 0;

    // The program's own data folder for the current user (Qt's AppDataLocation); a failure when the
    // system names none. Not created here.
    virtual Fallible<QString> appDataFolder() const;

    // The network adapters in the order the system lists them.
    virtual Fallible<QList<NetworkAdapter>> networkAdapters() const = 0;

    // The machine's installation identifier, untrimmed; "" when the system has none.
    virtual Fallible<QString> installationId() const = 0;

    // Where an installer goes when the user has picked no folder: on Windows the "Download" folder of the
    // drive with the most free space, elsewhere the user's Downloads folder. Not created here.
    virtual QCoro::Task<QString> defaultDownloadFolder() = 0;

    // Where a file from the chat goes unless the user picks another folder: the user's Desktop. Windows:
    // the shell's known Desktop folder when it exists, else USERPROFILE\Desktop; elsewhere the Desktop
    // location of the user's session. Not created here.
    virtual QString desktopFolder() const;

    // The user's own Downloads folder (Qt asks the shell for it on Windows), where a folder picker opens
    // when no download folder is at hand. Not created here.
    virtual QString downloadsFolder() const;

    // The network interfaces with their addresses, in the order the system lists them.
    virtual Fallible<QList<local_facts::InterfaceAddresses>> interfaceAddresses() const;

    // The operating system as the chat server is told of it, e.g. "Windows 10 (Build 19045)".
    virtual QCoro::Task<QString> osVersion() = 0;

    // Brings this user's running shop or chat window to the front, restored if it was minimised; false
    // when there is none to be found (the caller then starts one).
    virtual QCoro::Task<bool> raiseWindow(WindowRole role) = 0;

    // In the window's process: makes the window findable by raiseWindow, which then runs `raise`. Where
    // the system finds windows by their title, there is nothing to do.
    virtual void listenForRaise(WindowRole role, std::function<void()> raise) = 0;

    // Starts a program that lives on by itself (no shared console or lifetime), with `arguments`
    // passed as they are; the reason when it cannot be started, "" when it was.
    virtual QString startDetached(const QString &program, const QStringList &arguments);
};

std::unique_ptr<Platform> createNativePlatform();

// Whether a window of `role` may be running already, asked before the application object exists and
// so without an event loop: true when it cannot be told cheaply. raiseWindow gives the answer.
bool mayHaveRunningWindow(WindowRole role);
