#pragma once

#include "core/fallible.h"
#include "core/net/request_scope.h"
#include "pages/chat/chat_view.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace image_saving {

inline const QString kFolderTitle = QStringLiteral("选择图片保存目录");
inline const QString kSavedPrefix = QStringLiteral("图片已保存：");
inline const QString kFailedPrefix = QStringLiteral("保存失败：");
inline const QString kNotPictureText = QStringLiteral("该文件不是图片");

// The name a saved picture gets from its address: the last path segment, percent-decoded, without
// anything up to a "/" or "\" in it; "image.png" when nothing fit to be a file name is left; ".png"
// added when it has no ".". A bad percent sequence is a failure.
Fallible<QString> fileNameFor(const QString &url);

// The extension of the picture format the bytes are in, read from their signature: "png", "jpg", "gif",
// "bmp" or "webp"; "" when they are none of these. The address's own extension is no evidence: a
// "picture" at ".../x.hta" would be saved as a program Windows runs on a double-click.
QString pictureExtension(const QByteArray &bytes);

// `name` with the extension of the format: kept when it already names it (".jpeg" for "jpg" too),
// replaced when it names another, added when there is none.
QString withPictureExtension(const QString &name, const QString &extension);

// Writes `bytes` as a new file in `folder`: under `name`, or "NAME (1).ext", "NAME (2).ext" … when a
// file has that name. A file already there is never replaced. The path written, or why not.
Fallible<QString> writeNewFile(const QString &folder, const QString &name, const QByteArray &bytes);

} // namespace image_saving

struct ImageSaveLimits
{
    std::chrono::milliseconds connectTimeout{15000};   // until the reply's headers are in
    qint64 maxBytes = 32 * 1024 * 1024;
};

// One saving of a chat picture into a folder the user picks: the bytes the chat has already shown, or
// else a download of its own; then the message bar. Deleting it ends its download, and nothing is
// written or shown afterwards.
class ImageSaver : public QObject
{
    Q_OBJECT
public:
    static inline const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0");

    explicit ImageSaver(ChatView &view, ImageSaveLimits limits = {}, QObject *parent = nullptr);
    ~ImageSaver() override;

    QCoro::Task<> save(QString url);

signals:
    // The save is over, whatever its outcome; not emitted once the saver is being deleted.
    void finished();

private:
    QCoro::Task<Fallible<QByteArray>> _download(QString url);
    void _end(const QString &message, bool failed);

    ChatView &_view;
    ImageSaveLimits _limits;
    bool _closing = false;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
