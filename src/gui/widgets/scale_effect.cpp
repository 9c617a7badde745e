/*
 * Draws the source widget as a pixmap scaled about its centre, and reports a bounding rectangle
 * large enough for scales above 1.
 */
#include "gui/widgets/scale_effect.h"

#include <QPainter>

ScaleEffect::ScaleEffect(QObject *parent) : QGraphicsEffect(parent) {}

void ScaleEffect::setScale(qreal scale)
{
    if (scale == _scale)
        return;
    _scale = scale;
    // The bounds depend on the scale, so Qt has to be told before the repaint.
    updateBoundingRect();
    update();
}

QRectF ScaleEffect::boundingRectFor(const QRectF &rect) const
{
    // Growing past full size (an overshoot, a pulse) draws beyond the widget; shrinking stays inside.
    const qreal grown = std::max(_scale, 1.0);
    // At scale 1.2 a 100x40 widget needs 120x48, which is 10 px more on the left and right and 4
    // above and below.
    const QSizeF size = rect.size() * grown;
    QRectF bounds(QPointF(), size);
    bounds.moveCenter(rect.center());
    return bounds.united(rect);
}

void ScaleEffect::draw(QPainter *painter)
{
    if (_scale == 1.0) {
        drawSource(painter);
        return;
    }
    if (_scale <= 0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the centre to the origin for the scaling and back again, so the centre stays put.
    painter->translate(centre);
    painter->scale(_scale, _scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
