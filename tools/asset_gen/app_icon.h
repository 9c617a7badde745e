#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// The application's icon: one vector drawing, and the pixel sizes the desktop's icon theme wants,
// rendered from it so that they never drift apart.
QByteArray appIconSvg();
QImage appIcon(int size);
// The Windows icon file: one PNG-compressed entry per size, largest last (256 is written as 0, as
// the format asks). Windows picks the entry that fits each place it shows the program.
QByteArray appIconIco(const QList<int> &sizes);
