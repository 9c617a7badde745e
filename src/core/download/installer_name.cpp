/*
 * Looks for a usable name in the URL first and asks the server only when that yields none. Names
 * from both sources pass through plainName, so a refused one comes back as "".
 */
#include "core/download/installer_name.h"
#include "core/log.h"

#include "core/download/file_naming.h"
#include "core/download/remote_file.h"
#include "core/web_url.h"

#include <QDebug>
#include <QUrl>

namespace {

void logFailure(const QString &error, const QString &url)
{
    qCDebug(lcDownload).noquote() << QStringLiteral("获取文件类型出错: ") + web_url::withoutQuery(error, url);
}

} // namespace

QCoro::Task<QString> installerFileName(RequestScope &requests, QString url, std::chrono::milliseconds deadline)
{
    const Fallible<QString> fromUrl = file_naming::nameFromUrl(url);
    if (!fromUrl.ok()) {
        logFailure(fromUrl.error(), url);
        co_return QString();
    }
    // Empty both when the last segment has no dot and when plainName refuses it, as with
    // "CON.exe"; either way the server is asked next.
    if (const QString name = file_naming::plainName(fromUrl.value()); !name.isEmpty())
        co_return name;

    // From here on only locals: the manager's owner may be gone once the look-up returns.
    const RemoteFileFacts facts = co_await RemoteFile::probe(requests, QUrl(url), deadline);
    // A cancel that is not the deadline's ends quietly; a timeout goes on to the checks below.
    if (facts.error == QNetworkReply::OperationCanceledError && !facts.timedOut)
        co_return QString();
    // Only status 0 stops here: a 404 goes on, and its Content-Disposition is still read.
    if (facts.status == 0) {
        logFailure(facts.errorText, url);
        co_return QString();
    }
    qCDebug(lcDownload).noquote() << (facts.contentDisposition ? QString::fromUtf8(*facts.contentDisposition) : QStringLiteral("null"));
    const Fallible<QString> fromHeader =
        file_naming::nameFromContentDisposition(QString::fromUtf8(facts.contentDisposition.value_or(QByteArray())));
    if (!fromHeader.ok()) {
        logFailure(fromHeader.error(), url);
        co_return QString();
    }
    co_return file_naming::plainName(fromHeader.value());
}
