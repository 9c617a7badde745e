/*
 * Shows one downloaded picture in a modal panel that is always in one of three states: loading,
 * picture or failure. Opening builds the panel and its overlay and starts a coroutine, which
 * checks the address, downloads, decodes and then switches the state. Each switch shows one of
 * three stacked contents, and the layout resizes the panel to it, which in turn recentres the
 * panel and moves the cross. After every suspension the coroutine checks that the popup still
 * exists and is not closing before it touches a member.
 */
#include "gui/home/promo_popup.h"
#include "core/log.h"

#include "core/net/timed_exchange.h"
#include "core/web_url.h"
#include "gui/home/panel_parts.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/modal_overlay.h"
#include "gui/widgets/picture_decode.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/zoom_in.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

namespace {

constexpr qreal kRadius = 12;
constexpr int kCrossInset = 16;
constexpr int kCrossSize = 28;
constexpr int kFailurePadding = 20;
// The picture keeps this much of the page free around it.
constexpr int kPageMargin = 40;
const QColor kGreyText(0x99, 0x99, 0x99);

// Only the formats the picture is published in are decoded; anything else a server sends is not.
const QList<QByteArray> kPromoFormats = {QByteArrayLiteral("png"), QByteArrayLiteral("jpeg")};

// A white cross on a dark disc, readable on the white panel and on any picture.
class CloseCross : public QAbstractButton
{
public:
    explicit CloseCross(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(kCrossSize, kCrossSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("关闭"));
        accessibility::pressOnEnter(this);
        accessibility::showFocusRing(this, kCrossSize / 2.0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Black at alpha 90, raised to 140 while the button is held down.
        painter.setBrush(QColor(0, 0, 0, isDown() ? 140 : 90));
        painter.drawEllipse(rect());
        painter.setFont(theme::iconFont(20));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString(theme::icon::kClose));
    }
};

// The panel's outline, which the picture keeps too.
QPainterPath roundedOutline(const QWidget *widget)
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(widget->rect()), kRadius, kRadius);
    return outline;
}

QLabel *centredLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    QLabel *label = panel::textLabel(text, pixelSize, weight, colour, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The picture with the panel's rounded corners.
class PromoPicture : public QWidget
{
public:
    explicit PromoPicture(QWidget *parent) : QWidget(parent) { setAccessibleName(QStringLiteral("推广图片")); }

    // Scales once here, not on every paint. The caller has already worked out `shown` with the
    // right proportions, so the aspect ratio can be ignored. The fixed size is what the panel's
    // layout then follows.
    void setPicture(const QImage &image, QSize shown)
    {
        _picture = QPixmap::fromImage(image.size() == shown
                                          ? image
                                          : image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        setFixedSize(shown);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(roundedOutline(this));
        painter.drawPixmap(rect(), _picture);
    }

private:
    QPixmap _picture;
};

ModalOverlay *PromoPopup::open(QWidget *page, const QString &imageUrl, PromoLimits limits)
{
    // A page of 1000 x 700 leaves 920 x 620 for the picture. A page of 320 x 220 would leave 240 x
    // 140, so the floor of 300 x 200 applies instead.
    const QSize room = (page->size() - QSize(2 * kPageMargin, 2 * kPageMargin)).expandedTo(QSize(300, 200));
    auto *popup = new PromoPopup(room, limits);
    auto *overlay = new ModalOverlay(page, popup, 0.54, false);
    connect(popup, &PromoPopup::closeRequested, overlay, &ModalOverlay::dismiss);
    // The Escape action emits the same signal as the cross, so both end in the overlay's dismiss.
    overlay->setEscapeAction([popup] { emit popup->closeRequested(); });
    // An address that is refused fails at once, so the zoom shows the panel as it stays.
    popup->_load(imageUrl);
    zoomIn(popup);
    return overlay;
}

PromoPopup::PromoPopup(QSize room, PromoLimits limits, QWidget *parent) : QWidget(parent), _room(room), _limits(limits)
{
    setAccessibleName(QStringLiteral("软件售后"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    // The panel is held to the layout's size hint. Hidden contents do not count in it, so the
    // panel is as large as the one content on show.
    _layout->setSizeConstraint(QLayout::SetFixedSize);
    _loading = _buildLoading();
    _failure = _buildFailure();
    _picture = new PromoPicture(this);
    // A braced list needs a single element type, hence the cast of the picture to its base class.
    for (QWidget *content : {_loading, _failure, static_cast<QWidget *>(_picture)})
        _layout->addWidget(content);
    _close = new CloseCross(this);
    connect(_close, &QAbstractButton::clicked, this, &PromoPopup::closeRequested);
    // Comes last because it uses the layout and all three contents, and the resize it can cause
    // moves the cross.
    _enter(State::Loading);
}

PromoPopup::~PromoPopup()
{
    // Aborting finishes the download at once; its flow resumes here, finds the popup closing and ends.
    _closing = true;
    // The QPointer in _load is still set here, as only the base class destructors clear it. The
    // flag set before the abort is therefore what stops the resumed flow.
    _requests.abortAll();
}

QSize PromoPopup::pictureSize() const
{
    // Depends on the state because the hidden picture widget has a size of its own even before a
    // picture is set.
    return _state == State::Picture ? _picture->size() : QSize();
}

QWidget *PromoPopup::_buildLoading()
{
    auto *area = new QWidget(this);
    area->setFixedSize(300, 300);
    auto *column = new QVBoxLayout(area);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new Spinner(36, QColor(theme::kPrimary), std::chrono::milliseconds(1000), area), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(centredLabel(QStringLiteral("图片加载中..."), 14, QFont::Normal, kGreyText, area));
    column->addStretch();
    return area;
}

QWidget *PromoPopup::_buildFailure()
{
    const QColor grey(0xf2, 0xf3, 0xf5);
    auto *box = new panel::GradientBox(grey, grey, grey, this);
    box->setFixedSize(300, 200);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(0);
    column->addStretch();
    auto *icon = new QLabel(QString(theme::icon::kWifiOff), box);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFont(theme::iconFont(56));
    accessibility::hideDecoration(icon);
    QPalette orange = icon->palette();
    orange.setColor(QPalette::WindowText, QColor(0xff, 0x98, 0x00));
    icon->setPalette(orange);
    column->addWidget(icon);
    column->addSpacing(12);
    column->addWidget(centredLabel(QStringLiteral("网络无法连接"), 16, QFont::Bold, QColor(0x33, 0x33, 0x33), box));
    column->addSpacing(6);
    column->addWidget(centredLabel(QStringLiteral("请检查电脑网络连接后重试"), 13, QFont::Normal, kGreyText, box));
    column->addStretch();
    return box;
}

// The single place where the state changes, so the visible content, the margins and the signal
// cannot drift apart.
void PromoPopup::_enter(State state)
{
    _state = state;
    _loading->setVisible(state == State::Loading);
    _failure->setVisible(state == State::Failure);
    _picture->setVisible(state == State::Picture);
    // The grey box keeps clear of the cross: the panel has a band above it where the cross sits.
    const int padding = state == State::Failure ? kFailurePadding : 0;
    // The band is 2 * 16 + 28 = 60 px high. With the 300 x 200 box and 20 px at the sides and
    // bottom, the failure panel measures 340 x 280.
    const int top = state == State::Failure ? 2 * kCrossInset + kCrossSize : 0;
    _layout->setContentsMargins(padding, top, padding, padding);
    // Applies the new size now, not at the next layout event, so receivers of stateChanged already
    // see the final panel.
    _layout->activate();
    emit stateChanged(state);
}

void PromoPopup::_fail(const QString &reason)
{
    qCDebug(lcUi).noquote() << QStringLiteral("推广图片加载失败: ") + reason;
    _enter(State::Failure);
}

// Runs in the caller until the first co_await, so a refused address has set the failure state
// before open goes on. Every later exit ends in one state change, except when the popup is going
// away.
QCoro::Task<> PromoPopup::_load(QString url)
{
    const std::optional<QUrl> address = web_url::parse(url);
    if (!address) {
        _fail(QStringLiteral("not an http(s) address: ") + url);
        co_return;
    }
    QPointer self(this);
    const QNetworkRequest request(*address);
    const ExchangeLimits limits{_limits.deadline, _limits.maxBytes};
    const ExchangeResult reply = co_await timedExchange(_requests.get(request), limits);
    // The pointer is tested first, because reading _closing needs a living popup.
    if (!self || _closing)
        co_return;
    if (reply.failure != ExchangeResult::Failure::None) {
        _fail(reply.errorText);
        co_return;
    }
    if (reply.status != 200) {
        _fail(QStringLiteral("HTTP %1").arg(reply.status));
        co_return;
    }
    DecodedPicture decoded;
    // With the default limit a body of exactly 512 KiB is still decoded here; one byte more goes
    // to the worker.
    if (reply.body.size() > _limits.workerDecodeAbove) {
        const QFuture<DecodedPicture> decoding = decodePictureOnWorker(reply.body, _limits.maxSide, kPromoFormats);
        decoded = co_await decoding;
        // The popup may have closed while the worker was decoding, so the check is needed again.
        if (!self || _closing)
            co_return;
    } else {
        decoded = decodePicture(reply.body, _limits.maxSide, kPromoFormats);
    }
    if (decoded.image.isNull()) {
        _fail(decoded.error);
        co_return;
    }
    const QSize size = decoded.image.size();
    // boundedTo returns the size unchanged only if both sides fit. In a room of 920 x 620, a 400 x
    // 300 picture stays as it is, while 1840 x 620 becomes 920 x 310.
    _picture->setPicture(decoded.image, size.boundedTo(_room) == size ? size : size.scaled(_room, Qt::KeepAspectRatio));
    _enter(State::Picture);
}

void PromoPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedOutline(this), Qt::white);
}

void PromoPopup::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cross is not in the layout, so it is placed by hand: in a panel 300 px wide its left
    // edge is at 300 - 16 - 28 = 256. Raising it keeps it above the contents.
    _close->move(width() - kCrossInset - kCrossSize, kCrossInset);
    _close->raise();
    // The panel takes the size of what it shows; it stays in the middle of the page.
    if (QWidget *overlay = parentWidget())
        move((overlay->width() - width()) / 2, (overlay->height() - height()) / 2);
}
