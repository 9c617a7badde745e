/*
 * Mirrors the state of a ChatDownloads object in a small row of widgets and passes a cancel click
 * back to it. The strip keeps no download state of its own: each `changed` signal runs _update(),
 * which reads everything afresh and shows or hides the strip. The ChatDownloads object is held by
 * reference and has to outlive the strip.
 */
#include "gui/chat/download_strip.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "pages/chat/chat_downloads.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The bar's resolution: a progress of 0.25 is shown as step 250.
constexpr int kBarSteps = 1000;
const QColor kBlue(0x1976D2);
const QColor kGrey(0x999999);

} // namespace

DownloadStrip::DownloadStrip(ChatDownloads &downloads, QWidget *parent) : QWidget(parent), _downloads(downloads)
{
    setObjectName(QStringLiteral("downloadStrip"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 6, 12, 6);
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("downloadBox"));
    box->setStyleSheet(QStringLiteral("#downloadBox { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 6px; }"));
    outer->addWidget(box);

    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(theme::iconLabel(theme::icon::kDownloading, 16, kBlue, box));
    _fileName = new QLabel(box);
    _fileName->setTextFormat(Qt::PlainText);
    _fileName->setMinimumWidth(40);
    // The name takes whatever width the row has left instead of demanding its own, so a long one
    // cannot widen the strip.
    _fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    theme::setText(_fileName, 11, QFont::Normal, QColor(0x666666));
    _status = new QLabel(box);
    _status->setTextFormat(Qt::PlainText);
    theme::setText(_status, 10, QFont::Normal, kGrey);
    _cancel = new QToolButton(box);
    _cancel->setText(theme::icon::kClose);
    _cancel->setFont(theme::iconFont(14));
    _cancel->setAutoRaise(true);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setAccessibleName(QStringLiteral("取消下载"));
    _cancel->setToolTip(QStringLiteral("取消下载"));
    _cancel->setStyleSheet(QStringLiteral("QToolButton { color: #999999; border: none; }"));
    accessibility::pressOnEnter(_cancel);
    accessibility::showFocusRing(_cancel, 4);
    row->addWidget(_fileName, 1);
    row->addWidget(_status);
    row->addWidget(_cancel);
    column->addLayout(row);

    _bar = new QProgressBar(box);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(3);
    _bar->setStyleSheet(QStringLiteral("QProgressBar { background: #E0E0E0; border: none; border-radius: 1px; }"
                                       "QProgressBar::chunk { background: #1976D2; border-radius: 1px; }"));
    column->addWidget(_bar);

    connect(_cancel, &QToolButton::clicked, this, [this] { _downloads.cancelDownload(); });
    connect(&_downloads, &ChatDownloads::changed, this, &DownloadStrip::_update);
    // Brings the strip in line with a download that is already running, or hides it. It must come
    // after all the widgets exist, since _update() uses them unchecked.
    _update();
}

QString DownloadStrip::fileNameText() const
{
    // The label may hold a shortened name; the tooltip has it in full.
    return _fileName->toolTip();
}

QString DownloadStrip::statusText() const
{
    return _status->text();
}

void DownloadStrip::_update()
{
    setVisible(_downloads.isDownloading());
    // The texts are left alone here, so fileNameText() and statusText() still give the last
    // download's values while the strip is hidden.
    if (!_downloads.isDownloading())
        return;
    const QString name = _downloads.downloadFileName();
    // The strip's width less the icon, the figures and the close icon.
    const int room = std::max(80, width() - 220);
    _fileName->setText(_fileName->fontMetrics().elidedText(name, Qt::ElideRight, room));
    _fileName->setToolTip(name);
    _status->setText(_downloads.statusText());
    // Without a size the bar just runs.
    if (_downloads.downloadTotalBytes() < 1) {
        // An empty range is how QProgressBar is told to show a busy indicator.
        _bar->setRange(0, 0);
    } else {
        // The range is restored before the value, because QProgressBar ignores a value outside its
        // current range.
        _bar->setRange(0, kBarSteps);
        _bar->setValue(int(_downloads.downloadProgress() * kBarSteps));
    }
}
