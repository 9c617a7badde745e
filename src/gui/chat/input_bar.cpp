/*
 * Builds the message composer as one column of widgets and ties it to the page state. User actions
 * go out as calls on _state or its composer, and the state's changed signal runs _update, which
 * sets buttons, spinners, emoji picker and file card from what the state then says. The text runs
 * both ways between the text box and the state's TextFieldController. An event filter on the whole
 * application closes the emoji picker when the mouse is pressed elsewhere.
 */
#include "gui/chat/input_bar.h"

#include "gui/assets.h"
#include "gui/chat/chat_text_box.h"
#include "gui/chat/emoji_picker.h"
#include "gui/chat/pending_file_card.h"
#include "gui/chat/picture_sources.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/icon_button.h"
#include "gui/widgets/spinner.h"
#include "pages/chat/customer_service_page_state.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kBlue(theme::kPrimary);
const QColor kIconGrey(0x666666);
constexpr QChar kSmileOutlined{0xe813};
constexpr QChar kSmileFilled{0xea22};
constexpr QChar kImage{0xe3f4};
constexpr QChar kScissors{0xe14e};
constexpr int kIconSize = 24;

QToolButton *toolButton(QChar glyph, const QString &tip, QWidget *parent)
{
    QToolButton *button = iconButton(glyph, tip, kIconSize, 32, parent);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString toolStyle(const QColor &colour)
{
    return QStringLiteral("QToolButton { color: %1; border: none; border-radius: 4px; }"
                          "QToolButton:pressed { background: #E0E0E0; }")
        .arg(colour.name());
}

// isAncestorOf does not count the widget itself, hence the separate comparison. A null widget is
// not inside anything.
bool isInside(const QWidget *widget, const QWidget *container)
{
    return widget && (widget == container || container->isAncestorOf(widget));
}

} // namespace

InputBar::InputBar(CustomerServicePageState &state, QWidget *downloadStrip, QWidget *parent)
    : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("inputBar"));
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    // The 2 pixels left free at the top are where paintEvent draws its border line, which is 2
    // pixels high during a drag.
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);
    if (downloadStrip)
        column->addWidget(downloadStrip);
    // The tool row comes before the picker because the tab order below needs its buttons. Its
    // click handler uses _picker, which is set by the time anyone can click.
    column->addWidget(_buildToolRow());

    _picker = new EmojiPicker(assetPath(QStringLiteral("assets/biaoqing")), ChatComposer::kEmojiCount, this);
    connect(_picker, &EmojiPicker::emojiClicked, this, [this](int number) { _state.composer().sendEmoji(number); });
    connect(_picker, &EmojiPicker::closeRequested, this, [this] { _state.composer().setShowEmojiPanel(false); });
    column->addWidget(_picker);
    // The grid is reached right after the button that opens it.
    QWidget::setTabOrder(_emojiButton, _picker->grid());
    QWidget::setTabOrder(_picker->grid(), _fileButton);

    _card = new PendingFileCard(this);
    connect(_card, &PendingFileCard::cancelRequested, this, [this] { _state.composer().cancelPendingFile(); });
    auto *cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(12, 6, 12, 0);
    cardRow->addWidget(_card);
    column->addLayout(cardRow);

    _textBox = new ChatTextBox(this);
    // Looks up the bar's pasteImage at each paste, so a function assigned later takes effect. An
    // empty one counts as "no picture taken".
    _textBox->pasteImage = [this] { return pasteImage && pasteImage(); };
    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(12, 4, 12, 0);
    textRow->addWidget(_textBox);
    column->addLayout(textRow);
    column->addWidget(_buildBottomRow());

    pasteImage = [this] { return _pasteClipboardPicture(); };

    TextFieldController &controller = _state.textController();
    // The two connections feed each other, and the comparisons end the loop: a typed letter goes
    // to the controller, whose signal finds the box already equal and stops. Without the check on
    // the way back, setPlainText would reset the cursor and the undo history while the user types.
    connect(_textBox, &QPlainTextEdit::textChanged, &controller, [this, &controller] {
        if (controller.text() != _textBox->toPlainText())
            controller.setText(_textBox->toPlainText());
    });
    connect(&controller, &TextFieldController::textChanged, _textBox, [this](const QString &text) {
        if (_textBox->toPlainText() != text)
            _textBox->setPlainText(text);
    });
    connect(_textBox, &ChatTextBox::sendRequested, this, [this] { _state._send(); });
    connect(_textBox, &ChatTextBox::pressed, this, [this] { _state.composer().setShowEmojiPanel(false); });
    // The composer asks for a file through this function. A cancelled dialog returns an empty
    // path, which is passed on as a success without a value, not as a failure.
    _state.composer().pickFile = [this](const FilePickRequest &request) -> Fallible<std::optional<QString>> {
        const QString path =
            QFileDialog::getOpenFileName(this, QString(), request.startFolder, request.filters.join(QStringLiteral(";;")));
        return Fallible<std::optional<QString>>::success(path.isEmpty() ? std::nullopt : std::optional(path));
    };
    connect(&_state, &CustomerServicePageState::changed, this, &InputBar::_update);
    // Installed on the application because presses outside the bar are not delivered to it. Qt
    // drops the filter when the bar is destroyed.
    qApp->installEventFilter(this);
    // Brings the widgets in line with the state as it is now, before any changed signal. It
    // touches nearly all the members, so it has to come after they are built.
    _update();
}

InputBar::~InputBar() = default;

QWidget *InputBar::_buildToolRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 0);
    layout->setSpacing(4);
    _emojiButton = toolButton(kSmileOutlined, QStringLiteral("表情"), row);
    _fileButton = toolButton(kImage, QStringLiteral("发送文件和图片"), row);
    _captureButton = toolButton(kScissors, QStringLiteral("截图"), row);
    _fileButton->setStyleSheet(toolStyle(kIconGrey));
    _captureButton->setStyleSheet(toolStyle(kIconGrey));
    _captureSpinner = new Spinner(22, kBlue, std::chrono::milliseconds(1000), _captureButton);
    // Centres the 22 pixel spinner in the 32 pixel button, 5 pixels from each edge. As the
    // button's child it moves along with it.
    _captureSpinner->move((32 - 22) / 2, (32 - 22) / 2);
    connect(_emojiButton, &QToolButton::clicked, this, [this] {
        // Opened from the keyboard, the keys go on into the grid; a click leaves the focus where it was.
        const bool fromKeyboard = _emojiButton->hasFocus();
        _state.composer().setShowEmojiPanel(!_state.composer().showEmojiPanel());
        if (fromKeyboard && _state.composer().showEmojiPanel())
            _picker->grid()->setFocus(Qt::TabFocusReason);
    });
    connect(_fileButton, &QToolButton::clicked, this, [this] { _state.composer().pickAndSendFile(); });
    connect(_captureButton, &QToolButton::clicked, this, &InputBar::captureRequested);
    layout->addWidget(_emojiButton);
    layout->addWidget(_fileButton);
    layout->addWidget(_captureButton);
    layout->addStretch(1);
    return row;
}

QWidget *InputBar::_buildBottomRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 12, 10);
    auto *hint = new QLabel(kHint, row);
    hint->setObjectName(QStringLiteral("inputHint"));
    theme::setText(hint, 11, QFont::Normal, QColor(0x999999));
    _send = new QPushButton(QStringLiteral("发送(S)"), row);
    _send->setObjectName(QStringLiteral("sendButton"));
    _send->setCursor(Qt::PointingHandCursor);
    _send->setFixedSize(88, 32);
    // The disabled button keeps its blue, so the white spinner shown while busy stands out on it.
    _send->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1976D2; color: white; border: none; border-radius: 6px; }"
        "QPushButton:disabled { background: #1976D2; }"));
    _sendSpinner = new Spinner(14, Qt::white, std::chrono::milliseconds(1000), _send);
    _sendSpinner->move((88 - 14) / 2, (32 - 14) / 2);
    accessibility::pressOnEnter(_send);
    accessibility::showFocusRing(_send, 6);
    connect(_send, &QPushButton::clicked, this, [this] { _state._send(); });
    layout->addWidget(hint);
    layout->addStretch(1);
    layout->addWidget(_send);
    return row;
}

bool InputBar::_pasteClipboardPicture()
{
    // With a picture on the clipboard its text (often a file name) is not pasted, even when the picture
    // is refused while an upload runs.
    if (!picture_sources::clipboardHasPicture())
        return false;
    _state.handlePasteImage();
    return true;
}

// Runs on every change of the state, so each step must bear being repeated with nothing new. While
// busy or capturing, the button's text is emptied to leave its middle to the spinner.
void InputBar::_update()
{
    const ChatComposer &composer = _state.composer();
    const bool busy = _state.isSending() || _state.isUploading();
    _send->setEnabled(!busy);
    _send->setText(busy ? QString() : QStringLiteral("发送(S)"));
    _sendSpinner->setVisible(busy);

    const bool capturing = _state.isCapturing();
    _captureButton->setEnabled(!capturing);
    _captureButton->setText(capturing ? QString() : QString(kScissors));
    _captureSpinner->setVisible(capturing);

    const bool open = composer.showEmojiPanel();
    _emojiButton->setText(QString(open ? kSmileFilled : kSmileOutlined));
    _emojiButton->setStyleSheet(toolStyle(open ? kBlue : kIconGrey));
    // Closing with the focus in the grid hands it back to the button that opened it.
    if (!open && _picker->grid()->hasFocus())
        _emojiButton->setFocus(Qt::OtherFocusReason);
    // Hidden only after the check above: Qt takes the focus away from a widget that is being
    // hidden, so afterwards the grid would no longer report it.
    _picker->setVisible(open);

    const std::optional<QString> &pending = composer.pendingFile();
    _card->setVisible(pending.has_value());
    // The card is filled only when the path differs from the last one shown, so unrelated changes
    // do not load the file again. Once nothing is pending, _cardPath becomes empty, and picking
    // the same file again fills the card anew.
    if (pending && *pending != _cardPath)
        _card->setFile(*pending, composer.pendingFileName());
    _cardPath = pending.value_or(QString());
    // The background depends on the drag state, which only paintEvent reads, so a repaint has to
    // be asked for.
    update();
}

void InputBar::paintEvent(QPaintEvent *)
{
    const bool over = _state.composer().isDragOver();
    QPainter painter(this);
    painter.fillRect(rect(), over ? QColor(0xE3F2FD) : QColor(Qt::white));
    painter.fillRect(QRect(0, 0, width(), over ? 2 : 1), over ? kBlue : QColor(0xE0E0E0));
}

void InputBar::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag without URLs, such as plain text, is not accepted here, so the bar gets no drop for
    // it.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    _state.composer().setDragOver(true);
}

void InputBar::dragLeaveEvent(QDragLeaveEvent *)
{
    _state.composer().setDragOver(false);
}

void InputBar::dropEvent(QDropEvent *event)
{
    // No leave event follows a drop, so the highlight is ended here, before the checks, and goes
    // away for a refused drop too.
    _state.composer().setDragOver(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first file counts; the rest of a multiple drop is ignored.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    _state.composer().handleDroppedFile(urls.first().toLocalFile());
}

bool InputBar::eventFilter(QObject *watched, QEvent *event)
{
    // Qt also sends the press to the window object, which is no widget, so the type is checked
    // before the cast. Presses inside the bar are left alone: closing the picker on a press on the
    // emoji button would let the click that follows open it again. The press itself still goes on
    // to its target.
    if (event->type() == QEvent::MouseButtonPress && _state.composer().showEmojiPanel() && watched->isWidgetType()
        && !isInside(static_cast<QWidget *>(watched), this))
        _state.composer().setShowEmojiPanel(false);
    return QWidget::eventFilter(watched, event);
}
