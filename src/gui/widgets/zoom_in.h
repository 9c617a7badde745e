#pragma once

#include <chrono>

class QWidget;

// Lets a popup grow out of its centre to its full size. A picture of `card` is drawn scaled over it
// while the card itself is kept transparent, so the real widget is in place, working and reachable
// the whole time; the picture is dropped at the end, or at once when the card changes size.
void zoomIn(QWidget *card, std::chrono::milliseconds duration = std::chrono::milliseconds(220));
