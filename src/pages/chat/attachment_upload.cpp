/*
 * Uploads one local file in two HTTP exchanges. A POST asks the chat server for a put address, a
 * fetch address and a content type, then a PUT sends the bytes to storage. run() is the coroutine
 * that does both and hands failures back as text in its Result. Both exchanges go through one
 * request scope that the destructor aborts, so the flow checks after each wait whether its object
 * is still usable. The path and size helpers are shared with the composer.
 */
#include "pages/chat/attachment_upload.h"

#include "core/net/timed_exchange.h"
#include "core/shop/ordered_json.h"

#include <QFile>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

const auto kSignPath = QStringLiteral("/api/upload/sign");
const auto kSignRefused = QStringLiteral("获取上传凭证失败：");
const auto kStorageRefused = QStringLiteral("OSS上传失败：HTTP ");
const auto kUploadFailed = QStringLiteral("上传异常：");
// Signing answers are a few hundred bytes; storage answers carry nothing we read.
constexpr qint64 kMaxSignReplyBytes = 64 * 1024;
constexpr qint64 kMaxStorageReplyBytes = 64 * 1024;

// Callers tell failure by a non-empty error, so the text passed in must never be empty.
AttachmentUpload::Result failed(QString text)
{
    return {QString(), std::move(text)};
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

namespace attachment {

QString extensionOf(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

// The match is exact and lower case, as extensionOf returns it: "png" is found, "PNG" is not.
bool isImageExtension(const QString &extension)
{
    static const QStringList images{"jpg", "jpeg", "png", "gif", "webp", "bmp"};
    return images.contains(extension);
}

// The later of the two separators wins, so "C:\docs/a.txt" gives "a.txt". With neither, both
// searches return -1 and mid(0) is the whole path.
QString displayName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// The fraction is kept: 31981568 bytes read "30.50MB".
QString tooLargeText(qint64 bytes)
{
    return QStringLiteral("文件大小不能超过 30MB，当前 ") + QString::number(bytes / 1024.0 / 1024.0, 'f', 2)
           + QStringLiteral("MB");
}

} // namespace attachment

AttachmentUpload::AttachmentUpload(QString chatBaseUrl, QString token, UploadTimeouts timeouts, QObject *parent)
    : QObject(parent), _baseUrl(std::move(chatBaseUrl)), _token(std::move(token)), _timeouts(timeouts)
{
}

AttachmentUpload::~AttachmentUpload()
{
    _closing = true;
    // While the upload is whole: an aborted request resumes run at once, which must find it closing.
    _requests.abortAll();
}

QCoro::Task<AttachmentUpload::Result> AttachmentUpload::run(QString path)
{
    // Lives in the coroutine's frame, so it can be tested after the object is gone. The checks
    // below test it before _closing, which is a member and unreadable by then.
    const QPointer self(this);
    const QString extension = attachment::extensionOf(path);
    const bool image = attachment::isImageExtension(extension);

    OrderedJson body;
    body.add(QStringLiteral("type"), image ? QStringLiteral("image") : QStringLiteral("file"))
        .add(QStringLiteral("ext"), extension)
        .add(QStringLiteral("folder"), QStringLiteral("chat"));
    QNetworkRequest signRequest(QUrl(_baseUrl + kSignPath));
    signRequest.setRawHeader("Content-Type", "application/json");
    signRequest.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    // The token stays with the chat server, also when it answers with a redirect elsewhere.
    signRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const ExchangeLimits signLimits{_timeouts.sign, kMaxSignReplyBytes};
    const ExchangeResult signReply = co_await timedExchange(_requests.post(signRequest, body.toJson()), signLimits);
    if (!self || _closing)
        co_return failed(kUploadFailed + QStringLiteral("closed"));
    if (signReply.failure != ExchangeResult::Failure::None)
        co_return failed(kUploadFailed + signReply.errorText);
    const Fallible<QJsonObject> decoded = signReply.jsonObject();
    if (!decoded.ok())
        co_return failed(kUploadFailed + decoded.error());
    const QJsonObject &reply = decoded.value();
    const QJsonValue code = reply.value(QLatin1String("code"));
    // Only the number 0 is a yes: a missing code or the string "0" counts as a refusal.
    if (!code.isDouble() || code.toDouble() != 0.0)
        co_return failed(kSignRefused + reply.value(QLatin1String("message")).toString());
    // Missing or mistyped fields turn into empty strings here, which the check below refuses.
    const QJsonObject data = reply.value(QLatin1String("data")).toObject();
    const QString uploadUrl = data.value(QLatin1String("upload_url")).toString();
    const QString fileUrl = data.value(QLatin1String("file_url")).toString();
    const QString contentType = data.value(QLatin1String("content_type")).toString();
    // The addresses come from a server: only web addresses are put to or sent on.
    if (!isWebAddress(uploadUrl) || !isWebAddress(fileUrl) || contentType.isEmpty())
        co_return failed(kUploadFailed + QStringLiteral("上传凭证无效"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return failed(kUploadFailed + file.errorString());
    // Checked again on the open file, as it may have grown since the composer looked, and before
    // readAll takes it into memory.
    if (file.size() > attachment::kMaxFileBytes)
        co_return failed(attachment::tooLargeText(file.size()));
    const QByteArray bytes = file.readAll();
    file.close();

    // Carries the content type from the signing answer and no Authorization header, so the token
    // does not go to storage.
    QNetworkRequest putRequest{QUrl(uploadUrl, QUrl::StrictMode)};
    putRequest.setRawHeader("Content-Type", contentType.toUtf8());
    const ExchangeLimits storageLimits{_timeouts.storage, kMaxStorageReplyBytes};
    const ExchangeResult stored = co_await timedExchange(_requests.put(putRequest, bytes), storageLimits);
    if (!self || _closing)
        co_return failed(kUploadFailed + QStringLiteral("closed"));
    // Only a failure without an HTTP status ends here. One with status 403 is reported by the next
    // check as "HTTP 403", and one with a 2xx status still counts as stored.
    if (stored.failure != ExchangeResult::Failure::None && stored.status == 0)
        co_return failed(kUploadFailed + stored.errorText);
    if (stored.status < 200 || stored.status > 299)
        co_return failed(kStorageRefused + QString::number(stored.status));
    co_return Result{fileUrl, QString()};
}
