/*
 * Loops a linear progress for ever and shapes it into an eased rise and fall, emitting the
 * resulting opacity on each value change.
 */
#include "gui/widgets/blink_animation.h"

#include <QPointF>

BlinkAnimation::BlinkAnimation(std::chrono::milliseconds halfPeriod, QObject *parent) : QVariantAnimation(parent)
{
    setStartValue(0.0);
    setEndValue(1.0);
    setDuration(int(2 * halfPeriod.count()));
    setLoopCount(-1);
    _curve = QEasingCurve(QEasingCurve::BezierSpline);
    _curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    connect(this, &QVariantAnimation::valueChanged, this, [this] { emit opacityChanged(opacity()); });
}

qreal BlinkAnimation::opacity() const
{
    return 0.3 + 0.7 * level();
}

qreal BlinkAnimation::level() const
{
    // One loop runs 0 → 1; its first half goes there, the second comes back.
    const qreal t = currentValue().toReal();
    // At t = 0.75 this gives 0.5, which the symmetric curve keeps at 0.5, so opacity is 0.65.
    const qreal there = t <= 0.5 ? t * 2 : (1 - t) * 2;
    return _curve.valueForProgress(there);
}
