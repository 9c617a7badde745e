/*
 * Shows what follows a payment: a success title, the link to the tutorial, the download with its
 * folder and progress, some notes and a way back. The controls hold no download state. Clicks are
 * passed to the Delivery given to setDelivery(), and its changed signal runs refresh(), which
 * rewrites path, progress, status and main button from it. There may be no delivery, so each use
 * is preceded by a null check. setBlink() is called from outside with an opacity and makes the
 * tutorial card's border and the main button's glow pulse.
 */
#include "gui/home/pay_success_view.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kGreen(0x2e7d32);
const QColor kRed(0xe53935);
const QColor kOrange(0xfb8c00);
const QColor kBlue(0x1976d2);
const QColor kGrey(0x8a939c);

QLabel *text(const QString &content, int px, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    theme::setText(label, px, weight, colour);
    return label;
}

// A rounded button in one colour; its colour can change with the download's state.
class PillButton : public QPushButton
{
public:
    // The label is also the accessible name, and setLook() keeps the two the same; a caller can
    // still set a different name afterwards.
    PillButton(const QString &label, QColor colour, QWidget *parent, int px = 14) : QPushButton(label, parent), _colour(colour)
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        theme::setText(this, px, QFont::DemiBold, Qt::white);
        accessibility::pressOnEnter(this);
        // Round at the ends whatever its height: the painter keeps a radius to half the side.
        accessibility::showFocusRing(this, 1000);
    }
    void setLook(const QString &label, QColor colour, qreal glow)
    {
        // Inside this class text() is the button's own label, not the helper function above. An
        // unchanged label is left alone, since refresh() comes through here each time the delivery
        // changes.
        if (label != text()) {
            setText(label);
            setAccessibleName(label);
        }
        _colour = colour;
        _glow = glow;
        // Colour and glow are fields Qt knows nothing about, so the repaint has to be asked for.
        update();
    }
    // For the pulse, which changes nothing but the glow and leaves label and colour as refresh()
    // set them.
    void setGlow(qreal glow)
    {
        _glow = glow;
        update();
    }
    // An optional icon before the text; while it is null the text is centred alone.
    QChar glyph;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 4 pixels around the body are the room for the glow, whose widest ring reaches out
        // exactly that far.
        const QRectF body = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (_glow > 0) {
            for (int i = 4; i >= 1; --i) {
                QColor glow = _colour;
                // Each ring has the same faint alpha, 0.048 for a glow of 0.4. All four overlap
                // next to the body and only one reaches the outer edge, which makes the glow fade.
                glow.setAlphaF(_glow * 0.12);
                QPainterPath ring;
                ring.addRoundedRect(body.adjusted(-i, -i, i, i), body.height() / 2 + i, body.height() / 2 + i);
                painter.fillPath(ring, glow);
            }
        }
        QPainterPath path;
        path.addRoundedRect(body, body.height() / 2, body.height() / 2);
        // A disabled button is grey whatever its colour, so callers need not change the colour
        // when they disable it.
        painter.fillPath(path, isEnabled() ? (isDown() ? _colour.darker(115) : _colour) : QColor(0xc5cad0));
        painter.setPen(Qt::white);
        QRectF label = body;
        if (!glyph.isNull()) {
            const int textWidth = fontMetrics().horizontalAdvance(text());
            // The icon has a box of 20 and a gap of 2 before the text, and the group is centred.
            // In a button 170 wide with a text of 56, the centre is 85, the icon starts at 46 and
            // the text at 68.
            const qreal left = body.center().x() - (textWidth + 22) / 2.0;
            painter.setFont(theme::iconFont(18));
            painter.drawText(QRectF(left, body.top(), 20, body.height()), Qt::AlignCenter, QString(glyph));
            label = QRectF(left + 22, body.top(), textWidth + 2, body.height());
        }
        // The icon font is still set if there was an icon, so the text's font has to be put back.
        painter.setFont(font());
        painter.drawText(label, Qt::AlignCenter, text());
    }

private:
    QColor _colour;
    qreal _glow = 0;
};

// A rounded box with a fill and an optional border whose opacity can pulse.
class Box : public QWidget
{
public:
    // A default-constructed QColor is invalid, and passing one as the border means that none is
    // drawn.
    Box(QColor fill, QColor border, QWidget *parent) : QWidget(parent), _fill(fill), _border(border) {}
    void setBorderOpacity(qreal opacity)
    {
        _borderOpacity = opacity;
        update();
    }
    // Left empty for a box that is only a background; then releases over it do nothing.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        painter.fillPath(box, _fill);
        if (_border.isValid()) {
            QColor border = _border;
            // Replaces the alpha of the border colour, so an opacity of 1 draws it solid.
            border.setAlphaF(_borderOpacity);
            painter.setPen(QPen(border, 1.5));
            painter.drawPath(box);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release is also delivered when the pointer was dragged off after pressing, so
        // leaving the box before letting go cancels the click.
        if (onClick && rect().contains(event->position().toPoint()))
            onClick();
    }

private:
    QColor _fill;
    QColor _border;
    qreal _borderOpacity = 1.0;
};

} // namespace

PaySuccessView::PaySuccessView(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(10);

    auto *title = new QHBoxLayout();
    title->addStretch();
    title->addWidget(theme::iconLabel(theme::icon::kCheckCircle, 30, kGreen, this));
    title->addWidget(text(QStringLiteral("付款成功"), 26, QFont::Bold, kGreen, this));
    title->addStretch();
    layout->addLayout(title);

    auto *pill = new Box(QColor(0xffebee), QColor(), this);
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(14, 5, 14, 5);
    pillRow->addWidget(theme::iconLabel(theme::icon::kShield, 16, kRed, pill));
    pillRow->addWidget(text(QStringLiteral("软件无二次收费，请注意按教程安装"), 13, QFont::DemiBold, kRed, pill));
    layout->addWidget(pill, 0, Qt::AlignHCenter);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QString());
    QPalette dividerPalette = divider->palette();
    // A plain frame line is drawn in the palette's foreground colour, so this is what colours the
    // divider.
    dividerPalette.setColor(QPalette::WindowText, QColor(0xe6e9ed));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    layout->addWidget(_buildVideoLink());
    layout->addWidget(_buildDownloadModule());

    auto *notes = new Box(QColor(0xfff1f0), QColor(), this);
    auto *notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(14, 8, 14, 8);
    notesLayout->setSpacing(2);
    auto *notesTitle = new QHBoxLayout();
    notesTitle->addWidget(theme::iconLabel(theme::icon::kInfo, 16, kRed, notes));
    notesTitle->addWidget(text(QStringLiteral("注意事项"), 13, QFont::Bold, kRed, notes));
    notesTitle->addStretch();
    notesLayout->addLayout(notesTitle);
    notesLayout->addWidget(text(QStringLiteral("1. 点安装教程，看安装教程安装，操作简单"), 13, QFont::Normal, QColor(0x5f4b4b), notes));
    notesLayout->addWidget(text(QStringLiteral("2. 安装问题右上角联系客服或者售后处理"), 13, QFont::Normal, QColor(0x5f4b4b), notes));
    layout->addWidget(notes);

    auto *back = new PillButton(QStringLiteral("返回主页"), kRed, this);
    back->glyph = theme::icon::kArrowBack;
    back->setFixedSize(170, 44);
    // The view does not close or hide itself; it only signals, and whoever listens does the rest.
    connect(back, &QPushButton::clicked, this, &PaySuccessView::returnRequested);
    layout->addWidget(back, 0, Qt::AlignHCenter);
}

QWidget *PaySuccessView::_buildVideoLink()
{
    auto *card = new Box(QColor(0xf3f8ff), kBlue, this);
    card->setCursor(Qt::PointingHandCursor);
    card->setAccessibleName(QStringLiteral("安装教程"));
    // Set before makePressable() below, which is handed this same function. A mouse click gets
    // here through Box's release handler instead.
    card->onClick = [this] {
        if (_delivery)
            _delivery->openTutorial();
    };
    // The card is the tutorial's link as a whole, for the keyboard as for the pointer.
    accessibility::makePressable(card, QAccessible::Link, card->onClick);
    accessibility::showFocusRing(card, 10);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 8, 14, 8);
    row->addWidget(theme::iconLabel(theme::icon::kPlayCircle, 26, kBlue, card));
    row->addWidget(text(QStringLiteral("安装教程"), 15, QFont::Bold, QColor(0x1f2933), card));
    row->addStretch();
    // The button handles its own mouse clicks and does not pass them to the card, so one click
    // opens the tutorial once.
    auto *watch = new PillButton(QStringLiteral("立即观看 ›"), kBlue, card, 13);
    // The spoken name leaves out the arrow that the label ends in.
    watch->setAccessibleName(QStringLiteral("立即观看"));
    watch->setFixedSize(104, 34);
    connect(watch, &QPushButton::clicked, this, [this] {
        if (_delivery)
            _delivery->openTutorial();
    });
    row->addWidget(watch);
    // Kept for setBlink(), which casts it back to Box to pulse its border.
    _videoCard = card;
    return card;
}

QWidget *PaySuccessView::_buildDownloadModule()
{
    auto *module = new QWidget(this);
    auto *column = new QVBoxLayout(module);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *folderRow = new QHBoxLayout();
    folderRow->addWidget(theme::iconLabel(theme::icon::kFolderOpen, 20, kOrange, module));
    _pathLabel = new QLabel(module);
    // Read as shown, the folder itself; what it is stays a hint.
    _pathLabel->setAccessibleDescription(QStringLiteral("下载位置"));
    _pathLabel->setTextFormat(Qt::PlainText);
    _pathLabel->setMinimumWidth(200);
    // A QLabel has no signal for a plain click, so eventFilter() watches for the mouse release on
    // it.
    _pathLabel->installEventFilter(this);
    accessibility::makePressable(_pathLabel, QAccessible::Link, [this] {
        if (_delivery)
            _delivery->openDownloadFolder();
    });
    accessibility::showFocusRing(_pathLabel, 4);
    folderRow->addWidget(_pathLabel, 1);
    // refresh() casts this back to PillButton to recolour it, so it has to stay one.
    _openButton = new PillButton(QStringLiteral("打开"), kGreen, module, 12);
    _openButton->setFixedSize(58, 30);
    connect(_openButton, &QPushButton::clicked, this, [this] {
        if (_delivery)
            _delivery->openDownloadFolder();
    });
    auto *change = new PillButton(QStringLiteral("更改"), kBlue, module, 12);
    change->setFixedSize(58, 30);
    connect(change, &QPushButton::clicked, this, [this] {
        if (_delivery)
            _delivery->selectDownloadPath();
    });
    // Kept so that refresh() can enable or disable it as the delivery allows.
    _changeButton = change;
    folderRow->addWidget(_openButton);
    folderRow->addWidget(change);
    column->addLayout(folderRow);

    auto *progressRow = new QHBoxLayout();
    _bar = new QProgressBar(module);
    // Thousandths, to match the multiplication by 1000 in refresh().
    _bar->setRange(0, 1000);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(12);
    _bar->setAccessibleName(QStringLiteral("下载进度"));
    progressRow->addWidget(_bar, 1);
    _percent = text(QString(), 14, QFont::Bold, kBlue, module);
    // Together with the right alignment this keeps the bar from changing its length as the text
    // goes from "0.0%" to longer values.
    _percent->setMinimumWidth(56);
    _percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressRow->addWidget(_percent);
    column->addLayout(progressRow);

    auto *statusRow = new QHBoxLayout();
    _status = text(QString(), 13, QFont::Normal, QColor(0x5b6570), module);
    statusRow->addWidget(_status, 1);
    auto *button = new PillButton(QStringLiteral("立即下载"), kBlue, module, 15);
    button->setFixedSize(128, 44);
    // One request for every state: the delivery decides whether a press starts, pauses or resumes,
    // and the label set in refresh() only announces it.
    connect(button, &QPushButton::clicked, this, [this] {
        if (_delivery)
            _delivery->pressDownloadButton();
    });
    _mainButton = button;
    statusRow->addWidget(button);
    column->addLayout(statusRow);
    return module;
}

void PaySuccessView::setDelivery(Delivery *delivery)
{
    // Setting the same delivery again must not connect it a second time, which would run refresh()
    // twice for each change.
    if (delivery == _delivery)
        return;
    // Comes before the new connection is stored. Otherwise the old delivery would go on triggering
    // refreshes of a view that now shows another one.
    disconnect(_deliveryChanged);
    _delivery = delivery;
    if (delivery)
        _deliveryChanged = connect(delivery, &Delivery::changed, this, &PaySuccessView::refresh);
    // Brings the view up to date without waiting for the first change. With a null delivery
    // refresh() returns at once, so the last figures stay in place.
    refresh();
}

void PaySuccessView::refresh()
{
    if (!_delivery)
        return;
    const Delivery &delivery = *_delivery;
    const QString path = delivery.downloadPath();
    // The label may not have its laid-out width yet, so the path is cut for no less than 240
    // pixels.
    const int room = std::max(_pathLabel->width(), 240);
    _pathLabel->setText(path.isEmpty() ? QStringLiteral("请选择下载位置")
                                       : _pathLabel->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
    // The whole path, as the label may show it cut in the middle. An empty path clears the
    // tooltip.
    _pathLabel->setToolTip(path);
    // The whole folder, not the middle-cut text that fits.
    _pathLabel->setAccessibleName(path.isEmpty() ? _pathLabel->text() : path);
    QFont pathFont = _pathLabel->font();
    pathFont.setPixelSize(13);
    // Underline, blue and the hand cursor make the path look like a link, and all three are left
    // out while no folder is chosen.
    pathFont.setUnderline(!path.isEmpty());
    _pathLabel->setFont(pathFont);
    QPalette pathPalette = _pathLabel->palette();
    pathPalette.setColor(QPalette::WindowText, path.isEmpty() ? kGrey : kBlue);
    _pathLabel->setPalette(pathPalette);
    _pathLabel->setCursor(path.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // Grey is only a look here: the button stays enabled, and a press still goes to the delivery.
    static_cast<PillButton *>(_openButton)->setLook(QStringLiteral("打开"), path.isEmpty() ? kGrey : kGreen, 0);
    // The download keeps writing where it started, so its folder cannot change under it.
    _changeButton->setEnabled(delivery.canChangeFolder());

    const bool paused = delivery.isPaused();
    // Truncated to thousandths, while the percentage below is rounded to one decimal: 0.4567 sets
    // the bar to 456 and reads "45.7%".
    _bar->setValue(int(delivery.downloadProgress() * 1000));
    QPalette barPalette = _bar->palette();
    // Red is kept for what went wrong: a download on its way is blue, a paused one orange.
    barPalette.setColor(QPalette::Highlight, paused ? kOrange : kBlue);
    _bar->setPalette(barPalette);
    _percent->setText(QString::number(delivery.downloadProgress() * 100, 'f', 1) + QLatin1Char('%'));

    QString status = megabytes(delivery.downloadedBytes()) + QStringLiteral("MB / ")
                     + megabytes(delivery.totalBytes()) + QStringLiteral("MB");
    // A retry replaces the sizes altogether. Otherwise the speed is added only to a download that
    // is running, so a paused one shows just the two sizes.
    if (delivery.retryAttempt() > 0)
        status = retryLine(delivery.retryAttempt());
    else if (delivery.isDownloading() && !paused)
        status += QStringLiteral("  |  ") + QString::number(delivery.downloadSpeed(), 'f', 1) + QStringLiteral(" MB/s");
    _status->setText(status);
    // Says the same as the label, whichever of the texts above was chosen.
    _status->setAccessibleName(status);

    auto *button = static_cast<PillButton *>(_mainButton);
    // Only the completed and start looks get a glow. Its 0.4 is also the peak of the pulse in
    // setBlink(), so the pulse never gets brighter than the resting look.
    switch (delivery.downloadButton()) {
    case Delivery::Button::Pause:
        button->setLook(QStringLiteral("暂停下载"), kOrange, 0);
        break;
    case Delivery::Button::Resume:
        button->setLook(QStringLiteral("继续下载"), kGreen, 0);
        break;
    case Delivery::Button::Completed:
        button->setLook(QStringLiteral("下载完成"), kGreen, 0.4);
        break;
    case Delivery::Button::Start:
        button->setLook(QStringLiteral("立即下载"), kBlue, 0.4);
        break;
    }
}

// Expects an opacity from 0 to 1. The border is scaled to between 0.2 and 1 and so never vanishes:
// 0.5 gives a border of 0.6 and a glow of 0.2.
void PaySuccessView::setBlink(qreal opacity)
{
    static_cast<Box *>(_videoCard)->setBorderOpacity(0.2 + 0.8 * opacity);
    // The main button pulses only while no download is going on, also when there is no delivery
    // yet. During a download its glow stays as refresh() set it.
    if (!_delivery || !_delivery->isDownloading())
        static_cast<PillButton *>(_mainButton)->setGlow(0.4 * opacity);
}

// Opens the folder when the mouse is released on the path label. The event is then passed on as
// usual and not swallowed, so the label still gets it.
bool PaySuccessView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _pathLabel && event->type() == QEvent::MouseButtonRelease && _delivery)
        _delivery->openDownloadFolder();
    return QWidget::eventFilter(watched, event);
}

void PaySuccessView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The corners outside the curve are left unpainted, so the card looks rounded against what
    // lies behind it.
    card.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(card, Qt::white);
}
