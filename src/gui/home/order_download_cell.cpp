/*
 * Shows one order's download as a progress bar, a row of sizes and speed, a retry line and a
 * single button. The cell keeps no figures of its own: refresh() reads them from OrderDownloads by
 * key and records the look it drew, and _press() picks its action from that recorded look. The
 * constructor builds the children and ends with refresh(), so a new cell is filled at once.
 * Nothing here listens for changes, so later updates depend on the owner calling refresh(). The
 * downloads are held through a QPointer, and both methods do nothing once that is null.
 */
#include "gui/home/order_download_cell.h"

#include "gui/theme.h"
#include "gui/widgets/filled_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QColor kOrange(0xfb8c00);
const QColor kBlue(theme::kPrimary);
const QColor kGreen(0x43a047);
const QColor kDone(0xa5d6a7);
const QColor kTrack(0xeceff1);
const QColor kPausedFill(0xb0bec5);
const QColor kDarkGrey(0x455a64);

} // namespace

OrderProgressBar::OrderProgressBar(QWidget *parent) : QProgressBar(parent)
{
    // Thousandths, so that the fill moves in finer steps than the whole percentage in the text.
    setRange(0, 1000);
    setFixedHeight(18);
    setAccessibleName(QStringLiteral("下载进度"));
    theme::setText(this, 11, QFont::Bold, QColor(theme::kPrimaryDark));
}

// A fraction outside 0 to 1 is pulled to the nearer end. The value is then truncated while the
// text is rounded: 0.4567 stores 456 and reads "46%".
void OrderProgressBar::display(double fraction, bool paused)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    _paused = paused;
    setValue(int(fraction * 1000));
    setFormat(QString::number(fraction * 100, 'f', 0) + QLatin1Char('%'));
    // setValue() and setFormat() do nothing when their value stays the same, so a change of
    // _paused alone would not repaint without this.
    update();
}

void OrderProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QPainterPath track;
    track.addRoundedRect(box, radius, radius);
    painter.fillPath(track, kTrack);
    // The divisor is at least 1, so an empty range cannot divide by zero. A bar that was never
    // given a value sits below its minimum in Qt; its fraction is negative and the fill is
    // skipped.
    const double fraction = double(value() - minimum()) / std::max(1, maximum() - minimum());
    if (fraction > 0) {
        painter.save();
        // The full track shape is filled through a clip, so a narrow fill still follows the
        // rounded left end, and the gradient spans the whole bar instead of being squeezed into
        // the filled part.
        painter.setClipRect(QRectF(box.left(), box.top(), box.width() * fraction, box.height()));
        if (_paused) {
            painter.fillPath(track, kPausedFill);
        } else {
            QLinearGradient fill(box.topLeft(), box.topRight());
            fill.setColorAt(0, QColor(0x64b5f6));
            fill.setColorAt(1, kBlue);
            painter.fillPath(track, fill);
        }
        // Lifts the clip, which would otherwise cut off the text drawn next.
        painter.restore();
    }
    // White reads on the filled half, dark blue on the track; red is kept for what went wrong.
    painter.setPen(_paused ? kDarkGrey : fraction > 0.5 ? QColor(Qt::white) : QColor(theme::kPrimaryDark));
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, format());
}

OrderDownloadCell::OrderDownloadCell(OrderDownloads &downloads, QString key, QWidget *parent)
    : QWidget(parent), _downloads(&downloads), _key(std::move(key))
{
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _bar = new OrderProgressBar(this);
    column->addWidget(_bar);

    // The sizes have a widget of their own so that refresh() can hide both at once and show the
    // retry line in their place.
    _sizeRow = new QWidget(this);
    auto *sizes = new QHBoxLayout(_sizeRow);
    sizes->setContentsMargins(0, 0, 0, 0);
    sizes->setSpacing(4);
    _size = new QLabel(_sizeRow);
    theme::setText(_size, 11, QFont::Normal, QColor(0x7b8794));
    _speed = new QLabel(_sizeRow);
    theme::setText(_speed, 11, QFont::Normal, kBlue);
    _speed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizes->addWidget(_size);
    sizes->addStretch();
    sizes->addWidget(_speed);
    column->addWidget(_sizeRow);
    // It may take two lines; the row grows with it.
    _retry = new QLabel(this);
    _retry->setWordWrap(true);
    _retry->setTextFormat(Qt::PlainText);
    theme::setText(_retry, 11, QFont::Normal, kOrange);
    column->addWidget(_retry);

    // Created without a text; the refresh() that ends the constructor gives it its label, icon and
    // colour.
    auto *button = new FilledButton(QString(), kGreen, {}, this);
    button->setFixedHeight(32);
    button->setRadius(6);
    theme::setText(button, 13, QFont::DemiBold, Qt::white);
    _button = button;
    connect(_button, &QPushButton::clicked, this, &OrderDownloadCell::_press);
    column->addWidget(_button);
    refresh();
}

void OrderDownloadCell::refresh()
{
    if (!_downloads)
        return;
    // Kept in a field because _press() acts on it later.
    _look = _downloads->look(_key);
    const DownloadProgress figures = _downloads->figures(_key);
    using Look = OrderDownloads::Look;
    _bar->setVisible(_look == Look::Running || _look == Look::Paused);
    const int retry = _downloads->retryAttempt(_key);
    // The sizes and the retry line exclude each other: an attempt of 0 shows the former, a higher
    // one the latter, and neither shows unless the download is running.
    _sizeRow->setVisible(_look == Look::Running && retry == 0);
    _retry->setVisible(_look == Look::Running && retry > 0);
    const QString retrying = retry > 0 ? retryLine(retry) : QString();
    // Too wide for the cell in one line: broken after its comma rather than inside "第N次".
    const bool fits = _retry->fontMetrics().horizontalAdvance(retrying) <= kWidth;
    _retry->setText(fits ? retrying : QString(retrying).replace(QStringLiteral("，"), QStringLiteral("，\n")));
    // The unbroken text, so that the line break added for the width does not get into the spoken
    // name.
    _retry->setAccessibleName(retrying);
    _bar->display(figures.progress, _look == Look::Paused);
    _size->setText(megabytes(figures.receivedBytes) + QStringLiteral(" / ") + megabytes(figures.totalBytes)
                   + QStringLiteral(" MB"));
    _speed->setText(megabytes(figures.speed) + QStringLiteral(" MB/s"));

    // The cast holds because the constructor stored a FilledButton in this field.
    auto *button = static_cast<FilledButton *>(_button);
    switch (_look) {
    case Look::Running:
        button->setLook(QStringLiteral("暂停下载"), theme::icon::kPause, kOrange);
        break;
    case Look::Paused:
        button->setLook(QStringLiteral("继续下载"), theme::icon::kPlayArrow, kBlue);
        break;
    case Look::Completed:
        button->setLook(QStringLiteral("下载完成"), theme::icon::kCheck, kDone);
        break;
    case Look::Start:
        button->setLook(QStringLiteral("立即下载"), theme::icon::kDownload, kGreen);
        break;
    }
    // Done for good: nothing left to press.
    button->setEnabled(_look != Look::Completed);
    button->setCursor(_look == Look::Completed ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// Only passes the request on. The cell looks the same until the next refresh() reads the new
// state.
void OrderDownloadCell::_press()
{
    if (!_downloads)
        return;
    // What the button said when it was pressed, not what the download may have become since.
    switch (_look) {
    case OrderDownloads::Look::Running:
        _downloads->pauseOrderDownload(_key);
        break;
    case OrderDownloads::Look::Paused:
        _downloads->resumeOrderDownload(_key);
        break;
    case OrderDownloads::Look::Start:
        _downloads->downloadOrderFile(_key);
        break;
    // The button is disabled in this look, so there is nothing to do here.
    case OrderDownloads::Look::Completed:
        break;
    }
}
