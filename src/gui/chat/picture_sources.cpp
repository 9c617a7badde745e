/*
 * Reads pictures from the clipboard or the primary screen and stores them as PNG files, through
 * the Windows helpers on that platform and through Qt elsewhere. Results have three outcomes: a
 * failure carries a message, a success may hold nothing (a null image or no path), and otherwise
 * it holds the picture or the written path. Callers therefore check ok() first and then whether
 * there is a value, as saveClipboardPicture does before handing the image to savePng.
 */
#include "gui/chat/picture_sources.h"

#include "platform/private_folder.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>

#ifdef Q_OS_WIN
#include "platform/win/win_media.h"
#endif

namespace picture_sources {

bool clipboardHasPicture()
{
#ifdef Q_OS_WIN
    return win_media::clipboardHasPicture();
#else
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
#endif
}

Fallible<QImage> clipboardPicture()
{
#ifdef Q_OS_WIN
    // The clipboard's own bitmap block, read straight, so the picture comes as the program that copied
    // it put it there.
    const win_media::ClipboardPicture block = win_media::readClipboardPicture();
    // Checked before the empty block below, otherwise a read error that left no data would pass
    // for a clipboard without a picture.
    if (!block.error.empty())
        return Fallible<QImage>::failure(QString::fromStdString(block.error));
    if (block.bmp.empty())
        return Fallible<QImage>::success(QImage());
    QImage image;
    if (!image.loadFromData(block.bmp.data(), int(block.bmp.size()), "BMP"))
        return Fallible<QImage>::failure(QStringLiteral("无法解码剪贴板图片"));
    return Fallible<QImage>::success(image);
#else
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return Fallible<QImage>::success(QImage());
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // The clipboard announced a picture but gave none that converts to QImage, which is a failure
    // and not an empty clipboard.
    if (image.isNull())
        return Fallible<QImage>::failure(QStringLiteral("无法解码剪贴板图片"));
    return Fallible<QImage>::success(image);
#endif
}

QImage grabPrimaryScreen()
{
#ifdef Q_OS_WIN
    const std::optional<win_media::ScreenPixels> pixels = win_media::capturePrimaryScreen();
    if (!pixels)
        return QImage();
    // This QImage constructor only borrows the buffer, which dies with `pixels` on return, so
    // copy() makes the result own its memory. Rows are packed at four bytes a pixel: 1920 pixels
    // take 7680 bytes.
    return QImage(pixels->rgba.data(), pixels->width, pixels->height, pixels->width * 4, QImage::Format_RGBA8888)
        .copy();
#else
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    QImage image = screen->grabWindow(0).toImage();
    // Pixels are counted physically from here on; the selector scales by the window's own ratio.
    image.setDevicePixelRatio(1);
    return image;
#endif
}

Fallible<std::optional<QString>> savePng(const QImage &image, const QString &folder, const QString &prefix)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory first, so an image that yields no PNG never creates a file; it counts as
    // "none", and a failure is kept for the write.
    if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty())
        return Fallible<std::optional<QString>>::success(std::nullopt);
    const Fallible<QString> written = writeNewFile(
        folder, prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".png"), png);
    if (!written.ok())
        return Fallible<std::optional<QString>>::failure(written.error());
    return Fallible<std::optional<QString>>::success(written.value());
}

Fallible<std::optional<QString>> saveClipboardPicture(const QString &folder)
{
    const Fallible<QImage> picture = clipboardPicture();
    if (!picture.ok())
        return Fallible<std::optional<QString>>::failure(picture.error());
    if (picture.value().isNull())
        return Fallible<std::optional<QString>>::success(std::nullopt);
    return savePng(picture.value(), folder, QStringLiteral("cs_paste_"));
}

} // namespace picture_sources
