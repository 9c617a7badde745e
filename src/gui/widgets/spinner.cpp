/*
 * Draws a ring with a turning arc, whose angle comes from an endless animation that starts and
 * stops with the widget's show and hide events.
 */
#include "gui/widgets/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

Spinner::Spinner(int size, QColor colour, std::chrono::milliseconds turn, QWidget *parent)
    : QWidget(parent), _colour(colour), _turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(int(turn.count()));
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::showEvent(QShowEvent *)
{
    _turn->start();
}

void Spinner::hideEvent(QHideEvent *)
{
    _turn->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = width() >= 20 ? 2.5 : 2.0;
    // Inset by the pen width, so that the stroke stays inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor faint = _colour;
    faint.setAlphaF(0.2);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(_colour, pen, Qt::SolidLine, Qt::RoundCap));
    const qreal angle = _turn->currentValue().toReal();
    // Qt counts arcs in sixteenths of a degree, anticlockwise; the minus makes it turn clockwise.
    // The arc spans 100 degrees.
    painter.drawArc(ring, int(-angle * 16), 100 * 16);
}
