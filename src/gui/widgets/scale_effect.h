#pragma once

#include <QGraphicsEffect>

// Draws a widget, children included, scaled about its centre: a popup's zoom, a button's pulse.
// Widgets have no scale of their own; this leaves their layout and their hit areas as they are.
class ScaleEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit ScaleEffect(QObject *parent = nullptr);

    qreal scale() const { return _scale; }
    void setScale(qreal scale);

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    qreal _scale = 1.0;
};
