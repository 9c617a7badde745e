#pragma once

#include <QChar>
#include <QString>

class QToolButton;
class QWidget;

// A square button showing one glyph of the icon font; `name` is both its tooltip and its accessible name.
QToolButton *iconButton(QChar glyph, const QString &name, int glyphSize, int size, QWidget *parent);
