#pragma once

#include <QAccessible>

#include <functional>

class QAbstractButton;
class QWidget;

// What screen readers and UI automation are told beyond what Qt's own widgets say, and what the keyboard
// does where Qt's widgets do not do it by themselves.
namespace accessibility {

// Leaves `widget` out of what is read: an icon-font glyph beside a text that says the same would
// otherwise be read as a private-use character.
void hideDecoration(QWidget *widget);
bool isDecoration(const QWidget *widget);

// For a widget that paints what it shows: it is read with `role` (its name and description are the
// widget's accessible name and description, kept equal to what it paints by its owner).
void setRole(QWidget *widget, QAccessible::Role role);

// A button is pressed by Enter (the main keyboard's and the keypad's) as by Space and a click: Qt's
// buttons take Enter only as a dialog's default button, and our popups are no dialogs. A key held down
// clicks once. Also makes the button a Tab stop.
void pressOnEnter(QAbstractButton *button);

// A widget tapped as a button though it is none (a card, a line of text): a Tab stop, pressed by Enter
// and Space, read with `role` and offering the press action; each of them calls `press`, which is what
// its tap does. Its name and description stay the widget's own.
void makePressable(QWidget *widget, QAccessible::Role role, std::function<void()> press);

// A widget that paints itself shows no focus of its own: this draws a ring of the theme's blue (white
// inside, so it shows on a blue button too) over its edge, rounded by `radius`, while it has the
// keyboard's focus. A click that gives it focus shows none. Called again, it rounds the ring anew, for a
// widget whose own corners changed.
void showFocusRing(QWidget *widget, qreal radius);

} // namespace accessibility
