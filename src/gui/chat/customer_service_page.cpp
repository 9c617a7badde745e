/*
 * Builds the chat window's page and ties its widgets to the page state, which holds the logic.
 * User actions go from the widgets to the state through signal handlers. The state answers in two
 * ways: its changed signal makes build() read it again and refresh the strips, the conversation
 * and the panel, and it calls the window operations that the page implements as its ChatView. Many
 * of those pass straight on to the window, the message list or a helper. Construction order
 * matters: widgets first, then a first build(), then the state's start.
 */
#include "gui/chat/customer_service_page.h"

#include "gui/assets.h"
#include "gui/chat/chat_icons.h"
#include "gui/chat/chat_message_bar_view.h"
#include "gui/chat/download_dialog.h"
#include "gui/chat/download_strip.h"
#include "gui/chat/chat_text_box.h"
#include "gui/chat/input_bar.h"
#include "gui/chat/shell_actions.h"
#include "gui/chat/message_list.h"
#include "gui/chat/picture_sources.h"
#include "gui/chat/display_panel.h"
#include "gui/theme.h"
#include "gui/window_options.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/icon_button.h"
#include "gui/widgets/spinner.h"
#include "platform/attention.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Both the fixed height of the bar widget and the height of the coloured band in paintEvent(),
// which have to agree because the bar paints no background itself.
constexpr int kTitleBarHeight = 56;
constexpr qreal kCornerRadius = 12;
// Stretch factors, not pixels: of 1111 pixels the divider takes 1, the chat 750 and the panel 360,
// as long as no minimum size gets in the way.
constexpr int kChatShares = 75;
constexpr int kPanelShares = 36;

const QColor kPageGrey(0xF5F5F5);
const QColor kRed(0xD32F2F);
const QColor kGreen(0x4CAF50);
const QColor kGreyText(0x757575);
const QColor kAmber(0xFFF8E1);
const QColor kLightRed(0xFFEBEE);
const QColor kBlue(theme::kPrimary);
const auto kSoundAsset = QStringLiteral("assets/xm3463.wav");

QToolButton *titleButton(QChar glyph, const QString &name, QWidget *parent)
{
    QToolButton *button = iconButton(glyph, name, 20, 36, parent);
    button->setAutoRaise(true);
    // An alpha of 40 out of 255 lays about 16 per cent white over the bar's colour on hover.
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; border-radius: 6px; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 40); }"));
    return button;
}

// An icon label's glyph colour.
void tint(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Setting the palette is not enough: a child widget leaves its parent's painting visible unless it
// is told to fill its own background.
void fill(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Only the thickness is fixed; the layout it is put in stretches the other direction.
QFrame *line(Qt::Orientation orientation, const QColor &colour, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    if (orientation == Qt::Horizontal)
        frame->setFixedHeight(1);
    else
        frame->setFixedWidth(1);
    fill(frame, colour);
    return frame;
}

// A strip with a thin rule along its top edge; its content goes into the returned row.
QHBoxLayout *ruledStrip(QWidget *strip, const QColor &background, const QColor &rule)
{
    fill(strip, background);
    auto *column = new QVBoxLayout(strip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(line(Qt::Horizontal, rule, strip));
    // Made without a parent: addLayout() hands it to the column, and widgets added to it later
    // become children of the strip.
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    return row;
}

} // namespace

CustomerServicePage::CustomerServicePage(const QString &deviceId, const QString &phone, const QString &softwareName,
                                         const QString &orderDomain, const QString &platform, bool isDesktop,
                                         Platform &system, const Settings &settings, ChatTiming timing,
                                         QWidget *parent)
    : QWidget(parent),
      _deviceId(deviceId),
      _phone(phone),
      _softwareName(softwareName),
      _orderDomain(orderDomain),
      _platform(platform),
      _isDesktop(isDesktop),
      _captureWaits{timing.captureAfterHide, timing.captureAfterFullScreen},
      _state(*this, system, settings, {deviceId, phone, softwareName, orderDomain}, std::move(timing))
{
    // The chat column is filled from top to bottom. The input bar and the banner both stand at its
    // lower end, and build() shows one of them at a time.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildAppBar());

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    layout->addLayout(body, 1);

    auto *chat = new QVBoxLayout;
    chat->setContentsMargins(0, 0, 0, 0);
    chat->setSpacing(0);
    chat->addWidget(_buildStatusBar());

    _messageList = new MessageList(settings.chatBaseUrl, this);
    connect(_messageList, &MessageList::linkTapped, this,
            [this](const QString &url, const QString &originalName) {
                // A file card carries the name it was sent under; a link in a text carries none.
                if (originalName.isEmpty())
                    _state.handleLinkTap(url);
                else
                    _state.handleFileCardTap(url, originalName);
            });
    connect(_messageList, &MessageList::saveImageRequested, this, [this](const QString &url) { _state.saveImageToLocal(url); });
    // The list alone has a stretch factor in this column, so it takes the height left over when a
    // strip below it appears or goes.
    chat->addWidget(_messageList, 1);

    _uploadingStrip = new QWidget(this);
    _uploadingStrip->setObjectName(QStringLiteral("uploadingStrip"));
    fill(_uploadingStrip, QColor(0xE3F2FD));
    auto *uploading = new QHBoxLayout(_uploadingStrip);
    uploading->setContentsMargins(12, 4, 12, 4);
    uploading->addWidget(new Spinner(14, kBlue, std::chrono::milliseconds(1000), _uploadingStrip));
    auto *uploadingText = new QLabel(QStringLiteral("图片上传中…"), _uploadingStrip);
    theme::setText(uploadingText, 12, QFont::Normal, kBlue);
    uploading->addWidget(uploadingText);
    uploading->addStretch(1);
    _uploadingStrip->hide();
    chat->addWidget(_uploadingStrip);

    // Has to exist before _buildInputBar(), which hands this pointer to the input bar. It is not
    // added to a layout here.
    _downloadStrip = new DownloadStrip(_state.downloads(), this);
    chat->addWidget(_buildInputBar());
    chat->addWidget(_buildBanner());

    body->addLayout(chat, kChatShares);
    body->addWidget(line(Qt::Vertical, QColor(0xE0E0E0), this));
    _displayPanel = new DisplayPanel(settings.chatBaseUrl, this);
    body->addWidget(_displayPanel, kPanelShares);

    // The order matters: the connection comes first and build() draws the starting state, so that
    // a change made by initState() finds complete widgets and is shown.
    connect(&_state, &CustomerServicePageState::changed, this, &CustomerServicePage::build);
    build();
    _state.initState();
}

CustomerServicePage::~CustomerServicePage()
{
    _state.dispose();
    // The widgets go after the members, the page state among them: none of them may reach it then.
    _state.composer().pickFile = nullptr;
    // Deleting it here also takes it off the page's list of children, so the QWidget destructor,
    // which runs after the members are gone, does not meet it again.
    delete _inputBar;
}

QWidget *CustomerServicePage::_buildAppBar()
{
    _appBar = new QWidget(this);
    _appBar->setFixedHeight(kTitleBarHeight);
    // The filter lets the page handle presses on the bar without a widget class of its own for it;
    // see eventFilter().
    _appBar->installEventFilter(this);
    auto *layout = new QHBoxLayout(_appBar);
    layout->setContentsMargins(18, 0, 12, 0);

    auto *title = new QLabel(WindowOptions::kChatTitle, _appBar);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 600;"));
    layout->addWidget(title);
    layout->addStretch(1);

    QToolButton *minimise = titleButton(theme::icon::kRemove, QStringLiteral("最小化"), _appBar);
    QToolButton *close = titleButton(theme::icon::kClose, QStringLiteral("关闭"), _appBar);
    connect(minimise, &QToolButton::clicked, this, [this] { _state.minimize(); });
    connect(close, &QToolButton::clicked, this, [this] { _state.closeFromTitleBar(); });
    layout->addWidget(minimise);
    layout->addWidget(close);
    return _appBar;
}

QWidget *CustomerServicePage::_buildStatusBar()
{
    auto *strip = new QWidget(this);
    auto *column = new QVBoxLayout(strip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A widget of its own inside the outer strip, so build() can recolour it and leave the rule
    // beneath it grey.
    _statusStrip = new QWidget(strip);
    _statusStrip->setObjectName(QStringLiteral("statusStrip"));
    auto *row = new QHBoxLayout(_statusStrip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    // This stretch and the one at the end of the row keep the icon, text and spinner centred
    // together.
    row->addStretch(1);
    _statusIcon = new QLabel(_statusStrip);
    _statusIcon->setObjectName(QStringLiteral("statusIcon"));
    // The status text beside it says the same.
    accessibility::hideDecoration(_statusIcon);
    _statusLabel = new QLabel(_statusStrip);
    _statusLabel->setObjectName(QStringLiteral("statusText"));
    // The status may be the server's own words (a refusal): shown as they are, never as markup.
    _statusLabel->setTextFormat(Qt::PlainText);
    _statusSpinner = new Spinner(12, kRed, std::chrono::milliseconds(1000), _statusStrip);
    row->addWidget(_statusIcon);
    row->addWidget(_statusLabel);
    row->addWidget(_statusSpinner);
    row->addStretch(1);
    column->addWidget(_statusStrip);
    column->addWidget(line(Qt::Horizontal, QColor(0xEEEEEE), strip));
    return strip;
}

QWidget *CustomerServicePage::_buildInputBar()
{
    _inputBar = new InputBar(_state, _downloadStrip, this);
    connect(_inputBar, &InputBar::captureRequested, this, [this] { _state.takeScreenshot(); });
    return _inputBar;
}

QWidget *CustomerServicePage::_buildBanner()
{
    _banner = new QWidget(this);
    _banner->setObjectName(QStringLiteral("failureBanner"));
    QHBoxLayout *row = ruledStrip(_banner, kLightRed, QColor(0xEF9A9A));
    row->setContentsMargins(16, 18, 16, 18);
    row->addStretch(1);
    auto *icon = new QLabel(QString(theme::icon::kWifiOff), _banner);
    icon->setFont(theme::iconFont(20));
    accessibility::hideDecoration(icon);
    tint(icon, kRed);
    _bannerLabel = new QLabel(_banner);
    // It shows the same status text as the strip, which may come from the server, so it is kept
    // from being read as markup as well.
    _bannerLabel->setTextFormat(Qt::PlainText);
    theme::setText(_bannerLabel, 15, QFont::Bold, kRed);
    row->addWidget(icon);
    row->addWidget(_bannerLabel);
    row->addStretch(1);
    return _banner;
}

// Runs on each changed signal and sets every value afresh, so the result depends on the state
// alone and not on what was shown before.
void CustomerServicePage::build()
{
    const bool ready = _state.isSessionReady();
    const bool online = _state.isServiceOnline();

    // The service side going away during a session is no failure: the session stays open and the server
    // keeps what the user writes meanwhile, so the strip says so and the input bar stays.
    // Lost and starting over: the conversation and the input bar stay, the strip says what goes on.
    const bool lost = _state.isRecovering();
    // At most one of away and serving is true. Both are false before the session is ready and
    // during recovery, and those cases take the last branch of each choice below.
    const bool away = ready && !online && !lost;
    const bool serving = ready && online && !lost;
    // Offline or recovering outranks ready. A ready, recovering session is light red even while
    // online; a ready one in service is white; one not ready yet is amber while online and light
    // red while offline.
    fill(_statusStrip, !online || lost ? kLightRed : ready ? QColor(Qt::white) : kAmber);
    const QChar icon = away ? chat_icons::kSchedule : serving ? theme::icon::kCheckCircle : theme::icon::kWifiOff;
    _statusIcon->setText(QString(icon));
    // Size and weight follow ready alone: a ready session that is recovering has the icon at 14
    // and plain text at 12, yet both stay red because it is not serving.
    _statusIcon->setFont(theme::iconFont(ready ? 14 : 18));
    tint(_statusIcon, serving ? kGreen : kRed);
    _statusLabel->setText(_state.statusText());
    theme::setText(_statusLabel, ready ? 12 : 15, ready ? QFont::Normal : QFont::Bold, serving ? kGreyText : kRed);
    _statusSpinner->setVisible(_state.isConnecting());

    _messageList->setConversation(_state.isConnecting(), _state.messages());

    _uploadingStrip->setVisible(_state.isUploading());
    // The bar and the banner follow ready only, so exactly one of them is meant to show; going
    // offline or recovering does not swap them while the session stays ready.
    _inputBar->setVisible(ready);
    _banner->setVisible(!ready);
    _bannerLabel->setText(_state.statusText());

    _displayPanel->setContent(_state.displayContent());
}

void CustomerServicePage::scrollToBottom()
{
    _messageList->scrollToBottom();
}

void CustomerServicePage::focusInput()
{
    _inputBar->textBox()->setFocus(Qt::OtherFocusReason);
}

void CustomerServicePage::playNotifySound()
{
    attention::playSound(assetPath(kSoundAsset));
    attention::flashWindow(WindowOptions::kChatTitle);
}

// A minimised window needs showNormal(), as show() would leave it minimised. Raising only changes
// the stacking order; asking for keyboard focus is left to focusWindow().
void CustomerServicePage::showWindow()
{
    QWidget *top = window();
    if (top->isMinimized())
        top->showNormal();
    else
        top->show();
    top->raise();
}

void CustomerServicePage::focusWindow()
{
    window()->activateWindow();
}

void CustomerServicePage::setStayOnTop(bool onTop)
{
    QWidget *top = window();
    // Leaves early so that a call that changes nothing does not reach show() and bring up a hidden
    // window.
    if (top->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing a flag takes the window down; it comes back where it was.
    top->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    top->show();
}

// A coroutine only in form: the dialog runs its own event loop and nothing is awaited, so the call
// returns once the user has chosen. Cancelling gives an empty path, which becomes nullopt.
QCoro::Task<std::optional<QString>> CustomerServicePage::pickFolder(const QString &title)
{
    const QString folder = QFileDialog::getExistingDirectory(this, title);
    co_return folder.isEmpty() ? std::nullopt : std::optional(folder);
}

std::optional<double> CustomerServicePage::scrollOffset() const
{
    return _messageList->scrollOffset();
}

void CustomerServicePage::jumpToScrollOffset(double offset)
{
    _messageList->jumpToScrollOffset(offset);
}

// captureSources is read at each call, so sources put in place after construction count from the
// next capture on.
QCoro::Task<Fallible<std::optional<QString>>> CustomerServicePage::captureScreenRegion(QString folder)
{
    return screen_capture::run(window(), std::move(folder), _captureWaits, captureSources);
}

Fallible<std::optional<QString>> CustomerServicePage::saveClipboardPicture(const QString &folder)
{
    return picture_sources::saveClipboardPicture(folder);
}

void CustomerServicePage::minimizeWindow()
{
    window()->showMinimized();
}

void CustomerServicePage::closeWindow()
{
    window()->close();
}

void CustomerServicePage::showMessageBar(ChatMessageBar bar)
{
    ChatMessageBarView::show(this, std::move(bar));
}

QString CustomerServicePage::openUrl(const QUrl &url)
{
    return shell_actions::openInBrowser(url);
}

QCoro::Task<std::optional<QString>> CustomerServicePage::showDownloadDialog(QString fileName, QString folder,
                                                                            qint64 fileSize)
{
    return download_dialog::ask(this, std::move(fileName), std::move(folder), fileSize);
}

QString CustomerServicePage::revealFile(const QString &path)
{
    return shell_actions::revealFile(path);
}

// Buttons accept their own presses, so a click on minimise or close does not arrive here as a
// press on the bar.
bool CustomerServicePage::eventFilter(QObject *watched, QEvent *event)
{
    // Without a system title bar, the page's own bar is where the window is dragged.
    if (watched == _appBar && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // The window handle is null until the native window exists; the press then takes the
        // ordinary route. Otherwise the window system takes over the drag, so no mouse moves are
        // followed here, and returning true ends the handling of the press.
        if (press->button() == Qt::LeftButton && window()->windowHandle()) {
            window()->windowHandle()->startSystemMove();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The page paints the title band itself, beneath the bar widget. Clipping to the card gives the
// band the card's rounded upper corners, and the area outside them is left unpainted here.
void CustomerServicePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(card, kPageGrey);
    painter.setClipPath(card);
    painter.fillRect(QRect(0, 0, width(), kTitleBarHeight), QColor(theme::kPrimary));
}
