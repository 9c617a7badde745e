/*
 * Paints a button by hand: the constructor, setLook and setRadius store the look, and paintEvent
 * reads it afresh on each paint, placing icon and label as one centred group.
 */
#include "gui/widgets/filled_button.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QPainter>
#include <QPainterPath>

FilledButton::FilledButton(const QString &text, const QColor &colour, QChar icon, QWidget *parent)
    : QPushButton(text, parent), _colour(colour), _icon(icon)
{
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    accessibility::pressOnEnter(this);
    accessibility::showFocusRing(this, _radius);
}

void FilledButton::setLook(const QString &text, QChar icon, const QColor &colour)
{
    setText(text);
    setAccessibleName(text);
    _icon = icon;
    _colour = colour;
    update();
}

void FilledButton::setRadius(qreal radius)
{
    _radius = radius;
    // The ring takes the radius as a plain argument, so it has to be given again when the corners
    // change.
    accessibility::showFocusRing(this, _radius);
    update();
}

void FilledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), _radius, _radius);
    painter.fillPath(body, isDown() ? _colour.darker(115) : _colour);
    painter.setPen(Qt::white);
    const QString label = text();
    const int textWidth = fontMetrics().horizontalAdvance(label);
    // The icon a little larger than the text, as the icon font's glyphs sit small in their box.
    const int iconSize = font().pixelSize() + 3;
    // The font must be set in pixels, as pixelSize() is -1 otherwise. At 15 px the icon is 18 and
    // takes 23 with its gap, so a 50 px label on a 120 px button puts the icon at 23 and the text
    // at 46.
    const int iconRoom = _icon.isNull() ? 0 : iconSize + 5;
    int x = (width() - textWidth - iconRoom) / 2;
    if (!_icon.isNull()) {
        painter.setFont(theme::iconFont(iconSize));
        painter.drawText(QRect(x, 0, iconSize, height()), Qt::AlignCenter, QString(_icon));
        x += iconRoom;
    }
    painter.setFont(font());
    painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}
