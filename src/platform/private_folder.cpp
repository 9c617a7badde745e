#include "platform/private_folder.h"
#include "core/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

#ifndef Q_OS_WIN

constexpr mode_t kPrivateMode = 0700;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Why `folder` is not this user's alone; "" when it is. lstat: a link is refused whatever it points to,
// since whoever could put it there could also turn it elsewhere later.
QString flaw(const QString &folder)
{
    struct stat status = {};
    if (::lstat(native(folder).constData(), &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("not a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("owned by uid %1").arg(status.st_uid);
    if ((status.st_mode & 07777) != kPrivateMode)
        return QStringLiteral("mode %1").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

// The session's runtime folder is the user's own by its definition; one that is not there or not ours
// is ignored, as if unset.
bool isUsableRuntimeFolder(const QString &folder)
{
    struct stat status = {};
    return !folder.isEmpty() && ::stat(native(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid() && ::access(native(folder).constData(), W_OK | X_OK) == 0;
}

// `folder`, made with mode 0700 unless it is there already, when it then is ours alone; else "".
QString claim(const QString &folder)
{
    // Failing because something is there already is fine: what is there is checked next.
    ::mkdir(native(folder).constData(), kPrivateMode);
    const QString why = flaw(folder);
    if (why.isEmpty())
        return folder;
    qCDebug(lcChat).noquote() << QStringLiteral("临时文件夹不可用: ") + folder + QStringLiteral(" (") + why
            + QLatin1Char(')');
    return QString();
}

#endif

} // namespace

PrivateTemporaryFolder::Places PrivateTemporaryFolder::systemPlaces()
{
    return {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()};
}

PrivateTemporaryFolder::PrivateTemporaryFolder(const Places &places)
{
#ifdef Q_OS_WIN
    _path = places.temporaryFolder;
#else
    if (isUsableRuntimeFolder(places.runtimeFolder))
        _path = claim(QDir(places.runtimeFolder).filePath(QStringLiteral("torvane")));
    if (_path.isEmpty())
        _path = claim(QDir(places.temporaryFolder).filePath(QStringLiteral("torvane-%1").arg(::geteuid())));
    if (_path.isEmpty()) {
        // Someone else holds our name: a folder with a name no one can foresee, made 0700 by Qt.
        const QString pattern = QDir(places.temporaryFolder).filePath(QStringLiteral("torvane-XXXXXX"));
        _ownFolder = std::make_unique<QTemporaryDir>(pattern);
        if (_ownFolder->isValid() && isPrivate(_ownFolder->path()))
            _path = _ownFolder->path();
    }
#endif
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() = default;

bool PrivateTemporaryFolder::isPrivate(const QString &folder)
{
#ifdef Q_OS_WIN
    return QFileInfo(folder).isDir();
#else
    return flaw(folder).isEmpty();
#endif
}

Fallible<QString> writeNewFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // Without this, a path relative to wherever the program was started would be written.
    if (folder.isEmpty())
        return Fallible<QString>::failure(QStringLiteral("没有可写入的临时文件夹"));
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Fallible<QString>::failure(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        file.remove();
        return Fallible<QString>::failure(error);
    }
    return Fallible<QString>::success(path);
}
