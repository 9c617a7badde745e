/*
 * Draws the application icon from one SVG text and packs it at several sizes into an ICO file in
 * memory. For each size appIconIco() calls appIcon(), which renders the text from appIconSvg()
 * anew, so small sizes are not scaled down from a larger bitmap. The result is a header, one entry
 * per size and then the PNG pictures, in the order of the sizes given. The entries hold the length
 * and position of each picture, so the pictures are encoded before the entries are written.
 */
#include "app_icon.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>
#include <QSvgRenderer>

QByteArray appIconSvg()
{
    // A rounded tile in the product's blue-to-violet, a white "T" and the gold dot of the buy button.
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">\n"
        "      <stop offset=\"0\" stop-color=\"#1E88E5\"/>\n"
        "      <stop offset=\"1\" stop-color=\"#5E35B1\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect x=\"16\" y=\"16\" width=\"224\" height=\"224\" rx=\"52\" fill=\"url(#tile)\"/>\n"
        "  <path d=\"M68 72h120v32h-44v96h-32v-96h-44z\" fill=\"#FFFFFF\"/>\n"
        "  <circle cx=\"188\" cy=\"184\" r=\"22\" fill=\"#FFC107\"/>\n"
        "</svg>\n");
}

QImage appIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the tile are not painted.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(appIconSvg());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

QByteArray appIconIco(const QList<int> &sizes)
{
    constexpr int kHeaderBytes = 6;
    constexpr int kEntryBytes = 16;
    QList<QByteArray> pictures;
    for (const int size : sizes) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        appIcon(size).save(&png, "PNG");
        pictures.append(png.data());
    }
    // Filled with zeros, so the fields not written below stay 0.
    QByteArray header(kHeaderBytes + kEntryBytes * sizes.size(), '\0');
    auto *bytes = reinterpret_cast<uchar *>(header.data());
    qToLittleEndian<quint16>(1, bytes + 2);   // an icon, not a cursor
    qToLittleEndian<quint16>(quint16(sizes.size()), bytes + 4);
    // The first picture follows the entries: with three sizes at 6 + 3 × 16 = 54.
    quint32 offset = quint32(header.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        uchar *entry = bytes + kHeaderBytes + kEntryBytes * i;
        // Width and height have one byte each, and 0 stands for 256: a size of 48 is stored as 48,
        // 256 as 0.
        entry[0] = uchar(sizes[i] >= 256 ? 0 : sizes[i]);
        entry[1] = entry[0];
        qToLittleEndian<quint16>(1, entry + 4);    // planes
        qToLittleEndian<quint16>(32, entry + 6);   // bits per pixel
        qToLittleEndian<quint32>(quint32(pictures[i].size()), entry + 8);
        qToLittleEndian<quint32>(offset, entry + 12);
        offset += quint32(pictures[i].size());
    }
    for (const QByteArray &picture : pictures)
        header.append(picture);
    return header;
}
