#include "pages/chat/image_saver.h"

#include "core/chat/network_image_cache.h"
#include "core/download/reply_deadline.h"
#include "core/download/file_naming.h"
#include "core/download/partial_file.h"
#include "core/net/timed_exchange.h"
#include "core/web_url.h"
#include "platform/mark_of_web.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace image_saving {

namespace {

const QString kDefaultName = QStringLiteral("image.png");

} // namespace

Fallible<QString> fileNameFor(const QString &url)
{
    const Fallible<QString> segment = file_naming::lastPathSegment(url);
    if (!segment.ok())
        return segment;
    // A name Windows cannot hold, or one that would leave the folder, is no name at all.
    const QString name = file_naming::plainName(segment.value());
    if (name.isEmpty())
        return Fallible<QString>::success(kDefaultName);
    return Fallible<QString>::success(name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".png"));
}

QString pictureExtension(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    // "BM" alone begins plenty of text; the size of the header that follows the file header is one
    // of the few the format knows.
    if (bytes.size() >= 18 && bytes.startsWith("BM")) {
        const auto byteAt = [&bytes](int i) { return quint32(quint8(bytes.at(i))); };
        const quint32 infoSize = byteAt(14) | byteAt(15) << 8 | byteAt(16) << 16 | byteAt(17) << 24;
        if (infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64
            || infoSize == 108 || infoSize == 124)
            return QStringLiteral("bmp");
    }
    return QString();
}

QString withPictureExtension(const QString &name, const QString &extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString current = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (current == extension || (extension == QLatin1String("jpg") && current == QLatin1String("jpeg")))
        return name;
    return (base.isEmpty() ? QStringLiteral("image") : base) + QLatin1Char('.') + extension;
}

Fallible<QString> writeNewFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (!QFileInfo(folder).isDir())
        return Fallible<QString>::failure(QStringLiteral("folder not found: %1").arg(QDir::toNativeSeparators(folder)));
    const QDir dir(folder);
    for (int n = 0; n < partial_file::kMaxCandidates; ++n) {
        const QString path = dir.filePath(partial_file::candidateName(name, n));
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            continue;
        QFile file(path);
        // NewOnly: should a file appear under the name meanwhile, the open fails rather than replace it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            return Fallible<QString>::failure(file.errorString());
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString error = file.errorString();
            file.remove();   // ours, made a moment ago
            return Fallible<QString>::failure(error);
        }
        file.close();
        return Fallible<QString>::success(path);
    }
    return Fallible<QString>::failure(QStringLiteral("no free name for %1").arg(name));
}

} // namespace image_saving

ImageSaver::ImageSaver(ChatView &view, ImageSaveLimits limits, QObject *parent)
    : QObject(parent), _view(view), _limits(limits)
{
}

ImageSaver::~ImageSaver()
{
    // Aborting finishes the download at once; its flow resumes here, finds the saver closing and ends.
    _closing = true;
    _requests.abortAll();
}

QCoro::Task<> ImageSaver::save(QString url)
{
    QPointer self(this);
    const QString title = image_saving::kFolderTitle;
    const std::optional<QString> folder = co_await _view.pickFolder(title);
    if (!self || _closing)
        co_return;
    if (!folder) {
        emit finished();
        co_return;
    }
    const Fallible<QString> name = image_saving::fileNameFor(url);
    if (!name.ok()) {
        _end(image_saving::kFailedPrefix + name.error(), true);
        co_return;
    }
    Fallible<QByteArray> bytes = Fallible<QByteArray>::failure(QString());
    // A picture the chat has shown is saved as it is: no second request for it.
    if (const std::optional<QByteArray> cached = cachedImageBytes(url)) {
        bytes = Fallible<QByteArray>::success(*cached);
    } else {
        bytes = co_await _download(url);
        if (!self || _closing)
            co_return;
    }
    if (!bytes.ok()) {
        _end(image_saving::kFailedPrefix + bytes.error(), true);
        co_return;
    }
    // Named after what the bytes are, whatever the address says.
    const QString extension = image_saving::pictureExtension(bytes.value());
    if (extension.isEmpty()) {
        _end(image_saving::kFailedPrefix + image_saving::kNotPictureText, true);
        co_return;
    }
    const QString fileName = image_saving::withPictureExtension(name.value(), extension);
    const Fallible<QString> path = image_saving::writeNewFile(*folder, fileName, bytes.value());
    if (!path.ok()) {
        _end(image_saving::kFailedPrefix + path.error(), true);
        co_return;
    }
    markAsDownloaded(path.value(), QUrl(url));
    _end(image_saving::kSavedPrefix + QDir::toNativeSeparators(path.value()), false);
}

QCoro::Task<Fallible<QByteArray>> ImageSaver::_download(QString url)
{
    const std::optional<QUrl> address = web_url::parse(url);
    if (!address)
        co_return Fallible<QByteArray>::failure(QStringLiteral("not an http(s) address: %1").arg(url));
    QNetworkRequest request(*address);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    QNetworkReply *reply = _requests.get(request);
    ReplyDeadline deadline(reply, ReplyDeadline::Watch::Headers, _limits.connectTimeout);
    const ExchangeLimits limits{std::chrono::milliseconds(0), _limits.maxBytes};
    const ExchangeResult result = co_await timedExchange(reply, limits);
    if (result.failure != ExchangeResult::Failure::None)
        co_return Fallible<QByteArray>::failure(deadline.expired() ? deadline.message() : result.errorText);
    // An error page is not the picture: it is not saved under the picture's name.
    if (result.status != 200)
        co_return Fallible<QByteArray>::failure(QStringLiteral("HTTP %1").arg(result.status));
    if (result.body.isEmpty())
        co_return Fallible<QByteArray>::failure(QStringLiteral("the server sent no bytes"));
    co_return Fallible<QByteArray>::success(result.body);
}

void ImageSaver::_end(const QString &message, bool failed)
{
    ChatMessageBar bar;
    bar.text = message;
    bar.red = failed;
    // A saved picture is told briefly; a failure stays as long as any other.
    if (!failed)
        bar.duration = std::chrono::seconds(2);
    _view.showMessageBar(std::move(bar));
    emit finished();
}
