#pragma once

#include <QAccessible>

class QWidget;

// What screen readers and UI automation are told beyond what Qt's own widgets say.
namespace accessibility {

// Leaves `widget` out of what is read: an icon-font glyph beside a text that says the same would
// otherwise be read as a private-use character.
void hideDecoration(QWidget *widget);
bool isDecoration(const QWidget *widget);

// For a widget that paints what it shows: it is read with `role` (its name and description are the
// widget's accessible name and description, kept equal to what it paints by its owner).
void setRole(QWidget *widget, QAccessible::Role role);

} // namespace accessibility
