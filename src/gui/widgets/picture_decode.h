#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>

// A picture a server sent, decoded only when it is one of the formats we expect and small enough to
// hold. The header is read first: a picture too large is refused before any memory goes into it.
struct DecodedPicture
{
    QImage image;    // null when refused
    QString error;   // why, for the log
};

// width: a picture wider than this comes out this wide, its proportions kept (never wider than its own
// size); 0 keeps its own size.
DecodedPicture decodePicture(const QByteArray &bytes, int maxSide, const QList<QByteArray> &formats, int width = 0);

// The same on a pool thread, so that a large picture does not stall the event loop.
QFuture<DecodedPicture> decodePictureOnWorker(QByteArray bytes, int maxSide, QList<QByteArray> formats,
                                              int width = 0);
