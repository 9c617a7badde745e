#pragma once

#include <QEasingCurve>
#include <QVariantAnimation>

#include <chrono>

// The page's slow pulse: 0.3 → 1.0 → 0.3 with an ease-in-out curve, for ever. Frames that should draw
// attention (the side buttons, the tutorial card, the download button's glow) follow opacityChanged.
class BlinkAnimation : public QVariantAnimation
{
    Q_OBJECT
public:
    explicit BlinkAnimation(std::chrono::milliseconds halfPeriod = std::chrono::milliseconds(800),
                            QObject *parent = nullptr);

    qreal opacity() const;
    // Where the pulse stands, 0 → 1 → 0 on the same curve: for pulses of something other than opacity.
    qreal level() const;

signals:
    void opacityChanged(qreal opacity);

private:
    QEasingCurve _curve;
};
