/*
 * Holds the decisions a transfer takes about its reply and its disk, as free functions that keep
 * no state of their own. The disk checks share bytesAvailable() and treat its -1 as no evidence of
 * a full disk.
 */
#include "core/download/transfer_rules.h"

#include "core/download/partial_file.h"
#include "core/async/wakeup.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QNetworkReply>
#include <QStorageInfo>

namespace transfer_rules {

bool changedSince(const PartSidecar &stored, const QNetworkReply &reply, qint64 total)
{
    const QByteArray etag = reply.rawHeader("ETag");
    // A validator missing on either side decides nothing, and the comparison falls through to the
    // next one, ending with the sizes, where 0 means unknown.
    if (!stored.etag.isEmpty() && !etag.isEmpty() && stored.etag != etag)
        return true;
    const QByteArray lastModified = reply.rawHeader("Last-Modified");
    if (!stored.lastModified.isEmpty() && !lastModified.isEmpty() && stored.lastModified != lastModified)
        return true;
    return stored.size > 0 && total > 0 && stored.size != total;
}

qint64 bytesAvailable(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

std::optional<DownloadFailure> lacksRoom(const QString &folder, const QString &part, qint64 needed, bool startsOver)
{
    if (needed <= 0)
        return std::nullopt;
    const qint64 available = bytesAvailable(folder);
    if (available < 0)
        return std::nullopt;
    // With 70 bytes free, a .part of 40 and 100 needed, a fresh start has room for 110 and goes
    // ahead, while a resumed run has 70 and is refused.
    const qint64 room = startsOver ? available + QFileInfo(part).size() : available;
    if (needed <= room)
        return std::nullopt;
    return DownloadFailure::diskFull(
        QStringLiteral("磁盘空间不足 %1 (还需 %2 字节, 可用 %3 字节)").arg(part).arg(needed).arg(room));
}

bool outOfSpace(const QFileDevice &file, const QString &folder, qint64 pending)
{
    if (file.error() == QFileDevice::ResourceError)
        return true;
    const qint64 available = bytesAvailable(folder);
    return available >= 0 && available < pending;
}

QByteArrayView readInto(QNetworkReply &reply, QByteArray &buffer, qint64 most)
{
    // The buffer grows but is not shrunk here, so the returned view's length, not the buffer's,
    // tells how many bytes are fresh.
    if (buffer.size() < most)
        buffer.resize(most);
    const qint64 read = reply.read(buffer.data(), most);
    return read > 0 ? QByteArrayView(buffer.constData(), read) : QByteArrayView();
}

void wakeOnReply(Wakeup &wake, QNetworkReply *reply, bool headers)
{
    if (headers)
        wake.on(reply, &QNetworkReply::metaDataChanged);
    wake.on(reply, &QNetworkReply::readyRead);
    wake.on(reply, &QNetworkReply::finished);
}

} // namespace transfer_rules
