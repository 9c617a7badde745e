#pragma once

#include <QPainterPath>
#include <QSizeF>

class QPainter;

// The coupon ticket: a white card with rounded corners and a half-circle notch cut into the middle of
// its left and right edges, lifted off the ground by a soft shadow. It has no state of its own.
class TicketPainter
{
public:
    static constexpr qreal kCornerRadius = 12;
    static constexpr qreal kNotchRadius = 15;

    // The one closed outline, clockwise from the top edge.
    static QPainterPath outline(QSizeF size);
    // The outline's shadow, then the outline filled in opaque white.
    static void paint(QPainter &painter, QSizeF size);
};
