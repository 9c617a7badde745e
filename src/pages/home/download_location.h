#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class LocalStateFiles;
class Platform;

// Where installers go, for the whole run: the folder the user picked last (remembered in
// "download_dir.txt") or else the platform's default download folder, looked up once.
class DownloadLocation : public QObject
{
    Q_OBJECT
public:
    DownloadLocation(const LocalStateFiles &files, Platform &platform, QObject *parent = nullptr);

    // At start-up: the remembered folder, if it still exists.
    void load();
    // The user picked a folder: it wins from now on, in this run and the next ones.
    void save(const QString &folder);
    const std::optional<QString> &savedFolder() const { return _saved; }

    // Where a folder picker opens: `current` while it is a folder, else the user's Downloads folder
    // while that exists, else "" (wherever the system likes).
    QString pickerStart(const QString &current) const;

    // The folder to download into without asking: the remembered one while it exists, else the default
    // one, created when missing. "" when that cannot be made.
    QCoro::Task<QString> automaticFolder();

private:
    QCoro::Task<QString> _defaultFolder();

    const LocalStateFiles &_files;
    Platform &_platform;
    std::optional<QString> _saved;
    std::optional<QString> _default;
};
