/*
 * Turns received bytes into an image, or into an error text saying why not. The checks run from
 * cheap to costly: format, then size, then the full decode. The worker variant runs the same
 * function on the global thread pool and delivers its result through a future.
 */
#include "gui/widgets/picture_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <memory>

DecodedPicture decodePicture(const QByteArray &bytes, int maxSide, const QList<QByteArray> &formats, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    // The format is found from the bytes themselves; it is empty when no image plugin recognises
    // them.
    if (!formats.contains(format))
        return {{}, format.isEmpty() ? QStringLiteral("not a picture")
                                     : QStringLiteral("unexpected format %1").arg(QString::fromLatin1(format))};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {{}, QStringLiteral("no picture size")};
    if (size.width() > maxSide || size.height() > maxSide)
        return {{}, QStringLiteral("%1x%2 is larger than %3 a side").arg(size.width()).arg(size.height()).arg(maxSide)};
    // Scaled while decoding where the format allows it (JPEG), else right after; either way a view keeps
    // only what it shows.
    if (width > 0 && size.width() > width)
        reader.setScaledSize({width, qMax(1, qRound(double(size.height()) * width / size.width()))});
    // With width 1000, a 4000x3000 picture is read as 1000x750; a very flat one keeps at least one
    // row.
    QImage image = reader.read();
    if (image.isNull())
        return {{}, reader.errorString()};
    return {std::move(image), {}};
}

QFuture<DecodedPicture> decodePictureOnWorker(QByteArray bytes, int maxSide, QList<QByteArray> formats, int width)
{
    // Shared because QPromise can only be moved, while a std::function needs a callable it can
    // copy.
    auto promise = std::make_shared<QPromise<DecodedPicture>>();
    QFuture<DecodedPicture> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), maxSide, formats = std::move(formats),
                                          width] {
        promise->addResult(decodePicture(bytes, maxSide, formats, width));
        promise->finish();
    });
    return future;
}
