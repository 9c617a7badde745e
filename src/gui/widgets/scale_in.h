#pragma once

#include <chrono>

class QWidget;

// A popup card grows from the middle into place. Meanwhile a picture of it is drawn scaled in its
// place, over the card made transparent; the card itself stays where it is and takes input at once.
void playScaleIn(QWidget *card, std::chrono::milliseconds duration = std::chrono::milliseconds(180));
