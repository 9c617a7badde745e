#pragma once

#include <QByteArray>
#include <QImage>

// The application's icon: one vector drawing, and the pixel sizes the desktop's icon theme wants,
// rendered from it so that they never drift apart.
QByteArray appIconSvg();
QImage appIcon(int size);
