#pragma once

#include "core/fallible.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;

// The folder where the chat's pasted and captured pictures and its emoji copies wait until they are
// uploaded. In the shared temporary folder another user of the machine could read a screen capture or
// swap a picture for his own between our writing and our upload, so on Linux it is a folder that only
// this user can enter: "torvane" in the session's runtime folder, else "torvane-<uid>" in the temporary
// folder, each used only when it is a real folder (no link) of this user with mode 0700; when neither
// is, a fresh folder of our own that goes with this object. On Windows the temporary folder is the
// user's own already and is used as it is.
class PrivateTemporaryFolder
{
public:
    // Where to look. runtimeFolder: XDG_RUNTIME_DIR, "" when unset.
    struct Places
    {
        QString runtimeFolder;
        QString temporaryFolder;
    };
    static Places systemPlaces();

    explicit PrivateTemporaryFolder(const Places &places = systemPlaces());
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder &) = delete;
    PrivateTemporaryFolder &operator=(const PrivateTemporaryFolder &) = delete;

    // "" when not even a folder of our own could be made.
    const QString &path() const { return _path; }

    // Whether `folder` is a real folder (not a link) of this user that no one else may enter.
    static bool isPrivate(const QString &folder);

private:
    QString _path;
    std::unique_ptr<QTemporaryDir> _ownFolder;
};

// Writes `bytes` as the new file `name` in `folder`, readable by this user only: a file or a link that is
// there already is neither written through nor replaced, and a file left half written is removed. The
// path; the reason when it could not be written.
Fallible<QString> writeNewFile(const QString &folder, const QString &name, const QByteArray &bytes);
