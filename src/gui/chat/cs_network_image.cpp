/*
 * Shows one picture by its address and moves between loading, loaded and failed. A new address is
 * looked up in the shared cache: bytes found there go straight to decoding, otherwise a download
 * starts and the view waits for the cache's signal, which it matches by address. Small bodies are
 * decoded at once and large ones on a worker, and a generation counter drops a worker's result
 * when the address or width has changed meanwhile. State changes pass through _enter(), which also
 * switches the spinner and the failure box. Painting keeps a scaled copy until the size, fit or
 * picture changes.
 */
#include "gui/chat/cs_network_image.h"

#include "core/chat/network_image_cache.h"
#include "gui/theme.h"
#include "gui/widgets/picture_decode.h"
#include "gui/widgets/spinner.h"

#include <QLabel>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

namespace {

constexpr int kSpinnerSize = 24;
constexpr QChar kBrokenImageIcon{0xe3ad};
// Pictures people send in a chat; anything else a server answers with is not decoded.
const QList<QByteArray> kFormats = {QByteArrayLiteral("png"), QByteArrayLiteral("jpeg"), QByteArrayLiteral("gif"),
                                    QByteArrayLiteral("bmp"), QByteArrayLiteral("webp")};
constexpr int kMaxSide = 8192;
// Larger bodies are decoded on a pool thread, so the conversation keeps scrolling meanwhile.
constexpr qint64 kWorkerDecodeAbove = 512 * 1024;
const QColor kLoadingGrey(0xF2, 0xF3, 0xF5);
const QColor kFailedGrey(0xEE, 0xEE, 0xEE);
const QColor kFailedInk(0x9E, 0x9E, 0x9E);

} // namespace

CsNetworkImage::CsNetworkImage(QWidget *parent) : QWidget(parent), _cache(NetworkImageCache::shared())
{
    setAccessibleName(QStringLiteral("图片"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    _spinner = new Spinner(kSpinnerSize, QColor(theme::kPrimary), std::chrono::milliseconds(1000), this);
    _failedBox = new QWidget(this);
    auto *column = new QVBoxLayout(_failedBox);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addStretch(1);
    QLabel *icon = theme::iconLabel(kBrokenImageIcon, 32, kFailedInk, _failedBox);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *text = new QLabel(kFailedText, _failedBox);
    text->setAlignment(Qt::AlignCenter);
    theme::setText(text, 10, QFont::Normal, kFailedInk);
    column->addWidget(text);
    column->addStretch(1);
    _failedBox->hide();

    connect(&_cache, &NetworkImageCache::fetched, this, &CsNetworkImage::_onFetched);
}

CsNetworkImage::CsNetworkImage(const QString &url, std::optional<int> width, Fit fit, QWidget *parent)
    : CsNetworkImage(parent)
{
    _width = width;
    _fit = fit;
    setUrl(url);
}

CsNetworkImage::~CsNetworkImage()
{
    // A decode still running on a worker finds the view closing when it resumes.
    _closing = true;
}

void CsNetworkImage::setUrl(const QString &url)
{
    // _hasUrl lets a first call with an empty address through; it would otherwise equal the
    // initial _url and nothing would be loaded.
    if (_hasUrl && url == _url)
        return;
    _hasUrl = true;
    _url = url;
    // Raised before loading starts, so a decode of the previous address still on a worker fails
    // the check in _show().
    ++_generation;
    _imageBytes.clear();
    _picture = QPixmap();
    _scaled = QPixmap();
    _loadImage();
}

void CsNetworkImage::setDisplayWidth(std::optional<int> width)
{
    _width = width;
    _scaled = QPixmap();
    // The picture was decoded for the width it had.
    if (_state == State::Loaded) {
        // The encoded bytes are kept for this: a wider view needs more pixels than the old decode
        // may hold. The raised generation drops a decode still under way for the old width.
        ++_generation;
        _show(_imageBytes);
    }
    updateGeometry();
    update();
}

void CsNetworkImage::setFit(Fit fit)
{
    _fit = fit;
    _scaled = QPixmap();
    update();
}

void CsNetworkImage::setCornerRadius(qreal radius)
{
    _radius = radius;
    update();
}

void CsNetworkImage::_loadImage()
{
    if (const std::optional<QByteArray> bytes = _cache.cached(_url)) {
        _show(*bytes);
        return;
    }
    _enter(State::Loading);
    _cache.fetch(_url);
}

void CsNetworkImage::_onFetched(const QString &url, bool ok)
{
    // Another view's address, or one this view has left since it asked.
    if (url != _url || _state != State::Loading)
        return;
    if (ok) {
        // A successful download is not enough: the bytes have to be in the cache now, or the view
        // ends in Failed instead of waiting in Loading.
        if (const std::optional<QByteArray> bytes = _cache.cached(url)) {
            _show(*bytes);
            return;
        }
    }
    _enter(State::Failed);
}

// Callers start this and do not wait for it. A small body never suspends, so on a cache hit the
// view is already Loaded or Failed when setUrl() returns.
QCoro::Task<> CsNetworkImage::_show(QByteArray bytes)
{
    const quint64 generation = _generation;
    // A bubble keeps the picture at the size it shows it, not at up to kMaxSide a side.
    const int width = _width ? qCeil(*_width * devicePixelRatioF()) : 0;
    DecodedPicture decoded;
    if (bytes.size() > kWorkerDecodeAbove) {
        _enter(State::Loading);
        QPointer self(this);
        const QFuture<DecodedPicture> decoding = decodePictureOnWorker(bytes, kMaxSide, kFormats, width);
        decoded = co_await decoding;
        // The view may have been destroyed during the wait, so self is tested first: the other two
        // conditions read members.
        if (!self || _closing || generation != _generation)
            co_return;
    } else {
        decoded = decodePicture(bytes, kMaxSide, kFormats, width);
    }
    // Bytes that are no picture we show, or one too large to hold, fail like a missing one.
    if (decoded.image.isNull()) {
        _enter(State::Failed);
        co_return;
    }
    _imageBytes = std::move(bytes);
    _picture = QPixmap::fromImage(decoded.image);
    _enter(State::Loaded);
    emit loaded();
}

void CsNetworkImage::_enter(State state)
{
    // A view begins in Loading, so its first entry into that state emits nothing; listeners hear
    // of the outcome.
    const bool changed = state != _state;
    _state = state;
    _spinner->setVisible(state == State::Loading);
    _failedBox->setVisible(state == State::Failed);
    // The size hints depend on the state, so the layout has to ask for them again.
    updateGeometry();
    update();
    if (changed)
        emit stateChanged(state);
}

// Call only when Loaded, since the natural width is a divisor. A negative availableWidth means no
// limit. An 800 by 600 picture with a given width of 400 and 300 available becomes 300 by 225;
// neither side falls below 1.
QSize CsNetworkImage::_pictureSize(int availableWidth) const
{
    const QSize natural = _picture.size();
    int width = _width.value_or(natural.width());
    if (availableWidth > 0)
        width = qMin(width, availableWidth);
    width = qMax(1, width);
    return {width, qMax(1, qRound(double(width) * natural.height() / natural.width()))};
}

QSize CsNetworkImage::sizeHint() const
{
    if (_state == State::Loaded)
        return _pictureSize(-1);
    return {_boxWidth(), kBoxHeight};
}

QSize CsNetworkImage::minimumSizeHint() const
{
    return {1, 1};
}

int CsNetworkImage::heightForWidth(int width) const
{
    if (_state == State::Loaded)
        return _pictureSize(width).height();
    return kBoxHeight;
}

void CsNetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _failedBox->setGeometry(rect());
    _scaled = QPixmap();
}

void CsNetworkImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_state != State::Loaded) {
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), _radius, _radius);
        painter.fillPath(box, _state == State::Loading ? kLoadingGrey : kFailedGrey);
        return;
    }
    QRect target;
    QRect source = _picture.rect();
    if (_fit == Fit::Cover) {
        target = rect();
        // A 400 by 200 picture in a 100 by 100 box covers it at 200 by 100, so the scale is 2, the
        // visible part is 200 by 200, and it starts at x = 100 in the picture.
        const QSize covering = _picture.size().scaled(target.size(), Qt::KeepAspectRatioByExpanding);
        // The part of the picture that lands inside the box, centred.
        const double scale = double(_picture.width()) / covering.width();
        const QSize visible(qRound(target.width() * scale), qRound(target.height() * scale));
        source = QRect(QPoint((_picture.width() - visible.width()) / 2, (_picture.height() - visible.height()) / 2),
                       visible);
    } else {
        // Fitted by width first, then by height if still too tall: a 400 by 800 picture in a 200
        // by 100 view goes from 200 by 400 to 50 by 100, drawn at x = 75.
        QSize shown = _pictureSize(width());
        if (shown.height() > height())
            shown = shown.scaled(size(), Qt::KeepAspectRatio);
        target = QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    // Compared in device pixels, so moving to a screen with another ratio also scales anew: a 100
    // by 50 target needs 150 by 75 pixels at 1.5. Setting the ratio on the copy makes it draw at
    // the logical size.
    if (_scaled.size() != pixels) {
        _scaled = _picture.copy(source).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        _scaled.setDevicePixelRatio(ratio);
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(target), _radius, _radius);
    painter.setClipPath(clip);
    painter.drawPixmap(target.topLeft(), _scaled);
}
