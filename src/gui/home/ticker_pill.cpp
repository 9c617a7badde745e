#include "gui/home/ticker_pill.h"

#include "gui/home/panel_parts.h"
#include "gui/theme.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr QChar kCampaignGlyph{0xef49};
constexpr int kGlyphSize = 14;
constexpr int kLeftInset = 7;
constexpr int kTextLeft = kLeftInset + kGlyphSize + 4;
// Far enough from the rounded end that a line's whole box stays inside the curve.
constexpr int kRightInset = 8;
// Between a leaving line's end and the arriving line's start, so the two never run into each other.
constexpr int kLineGap = 16;

} // namespace

TickerPill::TickerPill(int width, TickerTiming timing, QWidget *parent) : QWidget(parent), _timing(timing)
{
    setFixedSize(width, kHeight);

    _viewport = new QWidget(this);
    _viewport->setGeometry(kTextLeft, 0, width - kTextLeft - kRightInset, kHeight);
    // A child is clipped to its parent's rectangle only; the mask follows the rounded end as well, two pixels
    // in, where the border's soft edge ends.
    QPainterPath inside;
    const QRectF insideBorder = QRectF(rect()).adjusted(2, 2, -2, -2);
    inside.addRoundedRect(insideBorder, insideBorder.height() / 2, insideBorder.height() / 2);
    const QRegion pillInside(inside.toFillPolygon().toPolygon());
    _viewport->setMask(pillInside.translated(-_viewport->x(), -_viewport->y()).intersected(_viewport->rect()));

    for (QLabel *&line : _lines) {
        line = panel::textLabel(QString(), panel::kSmallPx, QFont::DemiBold, QColor(0x8a5a00), _viewport);
        line->setTextFormat(Qt::PlainText);
        line->hide();
    }

    _slide = new QVariantAnimation(this);
    _slide->setObjectName(QStringLiteral("tickerSlide"));
    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    _slide->setDuration(int(_timing.slide.count()));
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
        _place(progress.toReal());
    });

    _scroll = new QVariantAnimation(this);
    connect(_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &x) { _front()->move(x.toInt(), _front()->y()); });
    _scrollPause = new QTimer(this);
    _scrollPause->setSingleShot(true);
    _scrollPause->setInterval(_timing.scrollPause);
    connect(_scrollPause, &QTimer::timeout, this, [this] {
        const int overflow = _front()->width() - _viewport->width();
        _scroll->setStartValue(0);
        _scroll->setEndValue(-overflow);
        _scroll->setDuration(int(overflow * _timing.scrollPerPixel.count()));
        _scroll->start();
    });
}

void TickerPill::setText(const QString &text)
{
    if (text == _text)
        return;
    const bool first = _text.isEmpty();
    _text = text;
    _slide->stop();
    _scrollPause->stop();
    _scroll->stop();

    QLabel *leaving = _front();
    _frontIndex = 1 - _frontIndex;
    QLabel *arriving = _front();
    arriving->setText(text);
    // Exactly the box the label needs: the text is never cut, and the gap between two lines is measured from it.
    arriving->resize(arriving->sizeHint());
    arriving->show();

    if (first || !isVisible() || leaving->isHidden()) {
        leaving->hide();
        _place(1.0);
        return;
    }
    // A line still on its way in or scrolling when the next one comes leaves from where it is.
    _leaveFrom = leaving->x();
    _place(0.0);
    _slide->start();
}

void TickerPill::_place(qreal progress)
{
    QLabel *arriving = _front();
    QLabel *leaving = _back();
    // Both lines move on the same eased progress between two placings that keep the gap, so it holds all the
    // way: at the start the arriving line waits behind the leaving one's end (or the right edge, if that is
    // further), at the end the leaving one is out on the left by the gap.
    const int leaveBy = _leaveFrom + leaving->width() + kLineGap;
    const int arriveFrom = std::max(_viewport->width(), leaveBy);
    arriving->move(qRound(arriveFrom * (1.0 - progress)), (kHeight - arriving->height()) / 2);
    leaving->move(qRound(_leaveFrom - leaveBy * progress), (kHeight - leaving->height()) / 2);
    if (progress < 1.0)
        return;
    leaving->hide();
    _scrollLaterIfTooWide();
}

void TickerPill::_scrollLaterIfTooWide()
{
    if (isVisible() && _front()->width() > _viewport->width() && _front()->x() == 0)
        _scrollPause->start();
}

void TickerPill::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A long note set while the panel was hidden has not scrolled yet.
    if (_slide->state() == QAbstractAnimation::Stopped && _scroll->state() == QAbstractAnimation::Stopped)
        _scrollLaterIfTooWide();
}

void TickerPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, QColor(0xfff1c1));
    fill.setColorAt(1, QColor(0xffd877));
    painter.setPen(QPen(QColor(0xf0c350), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(QColor(panel::kOrangeDark));
    painter.setFont(theme::iconFont(kGlyphSize));
    painter.drawText(QRectF(kLeftInset, 0, kGlyphSize, height()), Qt::AlignCenter, QString(kCampaignGlyph));
}
