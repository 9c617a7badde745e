#include "gui/home/ticket_painter.h"

#include <QPainter>

QPainterPath TicketPainter::outline(QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal r = kCornerRadius;
    const qreal n = kNotchRadius;
    const qreal d = 2 * r;
    // Angles run anticlockwise on screen: a negative sweep turns the corners clockwise, and the notches'
    // positive sweep bends them into the ticket.
    QPainterPath path(QPointF(r, 0));
    path.lineTo(w - r, 0);
    path.arcTo(QRectF(w - d, 0, d, d), 90, -90);
    path.lineTo(w, h / 2 - n);
    path.arcTo(QRectF(w - n, h / 2 - n, 2 * n, 2 * n), 90, 180);
    path.lineTo(w, h - r);
    path.arcTo(QRectF(w - d, h - d, d, d), 0, -90);
    path.lineTo(r, h);
    path.arcTo(QRectF(0, h - d, d, d), 270, -90);
    path.lineTo(0, h / 2 + n);
    path.arcTo(QRectF(-n, h / 2 - n, 2 * n, 2 * n), 270, 180);
    path.lineTo(0, r);
    path.arcTo(QRectF(0, 0, d, d), 180, -90);
    path.closeSubpath();
    return path;
}

void TicketPainter::paint(QPainter &painter, QSizeF size)
{
    const QPainterPath shape = outline(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A low, soft shadow: strokes of the outline widening and fading, a little below it.
    painter.setBrush(Qt::NoBrush);
    for (int i = 4; i >= 1; --i) {
        painter.setPen(QPen(QColor(0, 0, 0, 14), 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shape.translated(0, 2));
    }
    painter.fillPath(shape, Qt::white);
    painter.restore();
}
