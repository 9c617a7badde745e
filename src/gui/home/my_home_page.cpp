#include "gui/home/my_home_page.h"

#include "gui/app_window.h"
#include "gui/assets.h"
#include "core/json_text.h"
#include "gui/home/pay_success_view.h"
#include "gui/home/payment_panel.h"
#include "gui/widgets/notice_card.h"
#include "gui/home/progress_card.h"
#include "gui/home/side_button_area.h"
#include "gui/home/version_item_delegate.h"
#include "gui/widgets/modal_overlay.h"
#include "gui/widgets/toast.h"
#include "pages/home/phone_number_formatter.h"
#include "gui/theme.h"

#include <QAbstractItemView>
#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QFileDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kLabelColumn = 90;
constexpr int kFieldHeight = 56;
constexpr int kContentInsetLeft = 35;
constexpr int kContentInsetBottom = 80;

// Paints a white rounded box behind the field it holds.
class FieldBox : public QWidget
{
public:
    explicit FieldBox(QWidget *parent) : QWidget(parent) { setFixedHeight(kFieldHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(box, Qt::white);
    }
};

// 30 % black over the whole page; as the topmost child it also takes every pointer event.
class DimLayer : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 77)); }
};

// The big call to action; its look follows whether it currently reacts to taps.
class ActivateButton : public QPushButton
{
public:
    explicit ActivateButton(QWidget *parent) : QPushButton(QStringLiteral("立即激活"), parent)
    {
        setAccessibleName(text());
        setFixedSize(180, 126);
        setCursor(Qt::PointingHandCursor);
        QFont big = font();
        big.setPixelSize(24);
        big.setWeight(QFont::DemiBold);
        big.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        setFont(big);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -8);
        if (isEnabled()) {
            for (int i = 4; i >= 1; --i) {
                QPainterPath shadow;
                shadow.addRoundedRect(box.translated(0, i + 1).adjusted(-i, -i / 2.0, i, i), 10 + i, 10 + i);
                painter.fillPath(shadow, QColor(25, 118, 210, 18));
            }
        }
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, isEnabled() ? QColor(66, 165, 245) : QColor(187, 222, 251));
        fill.setColorAt(1, isEnabled() ? QColor(21, 101, 192) : QColor(144, 202, 249));
        if (isDown())
            fill.setColorAt(0, QColor(30, 136, 229));
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        painter.fillPath(path, fill);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(box, Qt::AlignCenter, text());
    }
};

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(kLabelColumn);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    theme::setText(label, 16, QFont::DemiBold, Qt::white);
    return label;
}

// The closed version list draws only its text and a chevron: the platform's frame would fight the
// white box around it.
class VersionBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool chosen = currentIndex() >= 0;
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::Text));
        const QRect textArea = rect().adjusted(0, 0, -28, 0);
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(chosen ? currentText() : placeholderText(), Qt::ElideRight,
                                                  textArea.width()));
        painter.setFont(theme::iconFont(24));
        painter.setPen(QColor(0x9aa3ad));
        painter.drawText(QRect(width() - 28, 0, 28, height()), Qt::AlignCenter, QString(theme::icon::kExpandMore));
    }
};

// A label in the shared 90 px column, then the field in a white box filling the rest of the row.
QWidget *fieldRow(const QString &label, QWidget *field)
{
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(rowLabel(label, row));

    auto *box = new FieldBox(row);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(14, 0, 14, 0);
    boxLayout->addWidget(field);
    layout->addWidget(box, 1);
    return row;
}

} // namespace

MyHomePage::MyHomePage(AppWindow &window, Platform &platform, const Settings &settings, HomeTiming timing,
                       QWidget *parent)
    : QWidget(parent),
      _window(window),
      _state(*this, platform, settings, timing),
      _pendingBackground(std::async(std::launch::async,
                                    [path = assetPath(QStringLiteral("assets/background.png"))] { return QImage(path); }))
{
    setAttribute(Qt::WA_OpaquePaintEvent);

    _leftContent = _buildLeftContent();
    _sideButtons = new SideButtonArea(this);

    connect(&_state, &MyHomePageState::changed, this, &MyHomePage::_build);
    connect(&_state, &MyHomePageState::blinkChanged, _sideButtons, &SideButtonArea::setFrameOpacity);
    _state.initState();
    _build();
}

MyHomePage::~MyHomePage()
{
    _state.dispose();
    if (_pendingBackground.valid())
        _pendingBackground.wait();
}

QWidget *MyHomePage::paymentPanel() const
{
    return _paymentPanel;
}

QWidget *MyHomePage::paySuccessView() const
{
    return _paySuccess;
}

QCoro::Task<std::optional<QString>> MyHomePage::pickFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this);
    co_return folder.isEmpty() ? std::nullopt : std::optional(folder);
}

bool MyHomePage::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QString MyHomePage::openFolder(const QString &folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder))
               ? QString()
               : QStringLiteral("the system has no program to show %1").arg(folder);
}

void MyHomePage::showDownloadingTip()
{
    NoticeSpec notice;
    notice.width = 420;
    notice.badge = theme::icon::kDownloading;
    notice.tint = QColor(theme::kPrimary);
    notice.title = QStringLiteral("正在下载中...");
    notice.lines = {QStringLiteral("下载完成后，请手动安装")};
    notice.noteEmphasis = QStringLiteral("安装问题请点击右上角联系客服或售后为您服务");
    notice.buttons = {{QStringLiteral("我已知晓"), QColor(theme::kPrimary), {}, {}}};
    notice.closeOnOutsideTap = true;
    showNotice(this, notice);
}

void MyHomePage::showDownloadCompleted(std::function<void()> openFolder)
{
    NoticeSpec notice;
    notice.badge = theme::icon::kCheck;
    notice.tint = QColor(theme::kAccentGreen);
    notice.title = QStringLiteral("🎉 下载完成");
    notice.lines = {QStringLiteral("文件已成功下载到本地"), QStringLiteral("是否立即打开下载文件夹？")};
    notice.note = QStringLiteral("有疑问请右上角联系客服与售后");
    notice.buttons = {{QStringLiteral("关闭"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("打开文件夹"), QColor(theme::kAccentGreen), std::move(openFolder), theme::icon::kFolderOpen}};
    showNotice(this, notice);
}

void MyHomePage::showDownloadError(const QString &message, std::function<void()> redownload)
{
    NoticeSpec notice;
    notice.badge = theme::icon::kErrorOutline;
    notice.tint = QColor(0xe53935);
    notice.title = QStringLiteral("下载失败");
    notice.lines = {message};
    notice.boxColour = QColor(0xffebee);
    notice.buttons = {{QStringLiteral("关闭"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("重新下载"), QColor(theme::kPrimary), std::move(redownload), theme::icon::kRefresh}};
    showNotice(this, notice);
}

void MyHomePage::showFileAlreadyDownloaded(std::function<void()> openFolder)
{
    NoticeSpec notice;
    notice.badge = theme::icon::kDownloadDone;
    notice.tint = QColor(theme::kPrimary);
    notice.title = QStringLiteral("✅ 文件已下载");
    notice.lines = {QStringLiteral("该文件已经下载完成"), QStringLiteral("是否立即打开下载文件夹？")};
    notice.boxColour = QColor(0xe3f2fd);
    notice.note = QStringLiteral("有疑问请右上角联系客服与售后");
    notice.buttons = {{QStringLiteral("关闭"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("打开文件夹"), QColor(theme::kPrimary), std::move(openFolder), theme::icon::kFolderOpen}};
    showNotice(this, notice);
}

QCoro::Task<bool> MyHomePage::confirmLeaveDownload()
{
    auto answer = std::make_shared<bool>(false);
    NoticeSpec notice;
    notice.width = 320;
    notice.badge = theme::icon::kWarning;
    notice.tint = QColor(0xfb8c00);
    notice.title = QStringLiteral("文件未下完");
    notice.lines = {QStringLiteral("文件还未下载完成，是否继续关闭？")};
    notice.buttons = {{QStringLiteral("否"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("是"), QColor(0xe53935), [answer] { *answer = true; }, {}}};
    ModalOverlay *overlay = showNotice(this, notice);
    co_await qCoro(overlay, &ModalOverlay::dismissed);
    co_return *answer;
}

void MyHomePage::setPreventClose(bool prevent)
{
    _window.setPreventClose(prevent);
}

bool MyHomePage::isPreventClose() const
{
    return _window.isPreventClose();
}

void MyHomePage::setCloseHandler(std::function<void()> handler)
{
    _window.setCloseHandler(std::move(handler));
}

void MyHomePage::destroyWindow()
{
    _window.destroyWindow();
}

void MyHomePage::toast(const QString &text, Toast kind)
{
    using namespace std::chrono_literals;
    switch (kind) {
    case Toast::Plain:
        ::Toast::show(this, text, ::Toast::Icon::None, 3s);
        break;
    case Toast::Failure:
        ::Toast::show(this, text, ::Toast::Icon::Failure, 3s);
        break;
    case Toast::Success:
        ::Toast::show(this, text, ::Toast::Icon::Success, 2s);
        break;
    }
}

void MyHomePage::showNetworkErrorDialog(const QString &message, std::function<void()> retry)
{
    auto *card = new DialogCard();
    card->setFixedWidth(380);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(34, 28, 34, 30);
    layout->setSpacing(14);

    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto *icon = new QLabel(QString(theme::icon::kWifiOff), card);
    icon->setFont(theme::iconFont(24));
    QPalette red = icon->palette();
    red.setColor(QPalette::WindowText, QColor(0xe53935));
    icon->setPalette(red);
    auto *title = new QLabel(QStringLiteral("网络错误"), card);
    theme::setText(title, 18, QFont::Bold, QColor(0x1f2933));
    titleRow->addWidget(icon);
    titleRow->addWidget(title);
    titleRow->addStretch();
    layout->addLayout(titleRow);

    auto *text = new QLabel(message, card);
    text->setWordWrap(true);
    theme::setText(text, 15, QFont::Normal, QColor(0x4a5560));
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *retryButton = new QPushButton(QStringLiteral("重试"), card);
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), card);
    for (QPushButton *button : {retryButton, closeButton}) {
        button->setAccessibleName(button->text());
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        theme::setText(button, 15, QFont::DemiBold, QColor(theme::kPrimary));
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    auto *overlay = new ModalOverlay(this, card, 0.54, true);
    overlay->setAccessibleName(QStringLiteral("网络错误"));
    connect(closeButton, &QPushButton::clicked, overlay, &ModalOverlay::dismiss);
    connect(retryButton, &QPushButton::clicked, overlay, [overlay, retry = std::move(retry)] {
        overlay->dismiss();
        if (retry)
            retry();
    });
}

QWidget *MyHomePage::_buildLeftContent()
{
    auto *content = new QWidget(this);
    content->setFixedWidth(kLeftContentWidth);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(kContentInsetLeft, 0, 0, kContentInsetBottom);
    layout->setSpacing(0);

    _selectionBlock = new QWidget(content);
    auto *row = new QHBoxLayout(_selectionBlock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);
    auto *column = new QVBoxLayout();
    column->setSpacing(0);
    column->addWidget(_buildVersionSelection());
    column->addSpacing(14);
    column->addWidget(_buildPhoneInput());
    column->addSpacing(15);
    row->addLayout(column, 1);
    row->addWidget(_buildActivateButton(), 0, Qt::AlignTop);
    layout->addWidget(_selectionBlock);

    _leftLayout = layout;
    return content;
}

QWidget *MyHomePage::_buildVersionSelection()
{
    _versionBox = new VersionBox();
    _versionBox->setAccessibleName(QStringLiteral("选择版本"));
    _versionBox->setPlaceholderText(QStringLiteral("请选择版本"));
    _versionBox->setFrame(false);
    QPalette boxPalette = _versionBox->palette();
    boxPalette.setColor(QPalette::Button, Qt::white);
    boxPalette.setColor(QPalette::Base, Qt::white);
    _versionBox->setPalette(boxPalette);
    _versionBox->setItemDelegate(new VersionItemDelegate(_versionBox));
    _versionBox->setCursor(Qt::PointingHandCursor);
    connect(_versionBox, &QComboBox::textActivated, &_state, &MyHomePageState::selectVersion);
    return fieldRow(QStringLiteral("选择版本："), _versionBox);
}

QWidget *MyHomePage::_buildPhoneInput()
{
    _phoneField = new QLineEdit();
    _phoneField->setAccessibleName(QStringLiteral("手机号码"));
    _phoneField->setPlaceholderText(QStringLiteral("请输入11位手机号"));
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneField->setFrame(false);
    theme::setText(_phoneField, 16, QFont::Normal, QColor(0x1f2933));
    QPalette fieldPalette = _phoneField->palette();
    fieldPalette.setColor(QPalette::Base, Qt::white);
    fieldPalette.setColor(QPalette::PlaceholderText, QColor(0xa0a8b3));
    _phoneField->setPalette(fieldPalette);
    QWidget *row = fieldRow(QStringLiteral("手机号码："), _phoneField);

    connect(_phoneField, &QLineEdit::textEdited, this, &MyHomePage::_applyPhoneRules);
    connect(&_state.phoneController(), &TextFieldController::textChanged, _phoneField, [this](const QString &text) {
        _phoneBeforeEdit = text;
        if (_phoneField->text() != text)
            _phoneField->setText(text);
    });

    // The note sits under the field, indented to line up with it.
    auto *block = new QWidget();
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(row);
    auto *note = new QLabel(QStringLiteral("*手机号码将作为用户的激活凭证"), block);
    theme::setText(note, 12, QFont::Normal, QColor(0xff5252));
    note->setIndent(kLabelColumn + 10);
    column->addWidget(note);
    return block;
}

void MyHomePage::_applyPhoneRules(const QString &edited)
{
    const PhoneNumberFormatter result = PhoneNumberFormatter::apply(_phoneBeforeEdit, edited);
    if (_phoneField->text() != result.text)
        _phoneField->setText(result.text);
    _phoneField->setCursorPosition(result.caret);
    _phoneBeforeEdit = result.text;
    _state.phoneController().setText(result.text);
}

QPushButton *MyHomePage::_buildActivateButton()
{
    _activateButton = new ActivateButton(nullptr);
    connect(_activateButton, &QPushButton::clicked, &_state, &MyHomePageState::_activate);
    return _activateButton;
}

QWidget *MyHomePage::_buildNewPaymentUI()
{
    auto *panel = new PaymentPanel(this);
    panel->adjustSize();
    connect(panel, &PaymentPanel::backRequested, &_state, &MyHomePageState::_returnToSelection);
    connect(panel, &PaymentPanel::recreateRequested, &_state, &MyHomePageState::recreateOrder);
    _paymentPanel = panel;
    return panel;
}

PaySuccessView *MyHomePage::_buildPaySuccessView()
{
    auto *view = new PaySuccessView(_state);
    connect(&_state, &MyHomePageState::blinkChanged, view, &PaySuccessView::setBlink);
    return view;
}

QWidget *MyHomePage::_buildProgressLayer()
{
    // A child above everything else: while it is shown, no pointer event reaches the page below.
    auto *layer = new DimLayer(this);
    auto *layout = new QVBoxLayout(layer);
    layout->addWidget(new ProgressCard(layer), 0, Qt::AlignCenter);
    return layer;
}

void MyHomePage::_build()
{
    const MyHomePageState::Phase phase = _state.phase();
    const bool payment = phase == MyHomePageState::Phase::Payment;
    const bool paySuccess = phase == MyHomePageState::Phase::PaySuccess;
    const bool progress = _state.showsProgressLayer();

    // Panels of later phases are built when first needed: the first frame shows only the selection.
    if (paySuccess && !_paySuccess) {
        _paySuccess = _buildPaySuccessView();
        _leftLayout->addWidget(_paySuccess);
    }
    if (payment && !_paymentPanel)
        _buildNewPaymentUI();
    if (progress && !_progressLayer)
        _progressLayer = _buildProgressLayer();

    _selectionBlock->setVisible(!payment && !paySuccess);
    if (_paySuccess) {
        _paySuccess->setVisible(paySuccess);
        if (paySuccess)
            _paySuccess->refresh();
    }
    _leftContent->setVisible(!payment);
    if (_paymentPanel) {
        _paymentPanel->setVisible(payment);
        _paymentPanel->setOrder(_state.couponSoftPrice(), _state.softPrice(), _state.payUrl());
        _paymentPanel->setTickerText(_state.tickerText());
    }
    if (_progressLayer)
        _progressLayer->setVisible(progress);
    _activateButton->setEnabled(_state.isActivateEnabled());

    QStringList names;
    for (const QJsonObject &entry : _state.versions())
        names.append(json_text::of(entry.value(QStringLiteral("name"))));
    QStringList shown;
    for (int i = 0; i < _versionBox->count(); ++i)
        shown.append(_versionBox->itemText(i));
    if (shown != names) {
        QSignalBlocker block(_versionBox);
        _versionBox->clear();
        _versionBox->addItems(names);
    }
    _versionBox->setCurrentIndex(_state.selectedVersion() ? _versionBox->findText(*_state.selectedVersion()) : -1);
    // The chosen name stands out in green; the hint shown without one stays a quiet grey.
    const bool chosen = _versionBox->currentIndex() >= 0;
    theme::setText(_versionBox, 16, chosen ? QFont::DemiBold : QFont::Normal,
                   chosen ? QColor(theme::kAccentGreen) : QColor(0xa0a8b3));

    _place();
}

void MyHomePage::_place()
{
    _leftContent->adjustSize();
    _leftContent->move(0, height() - _leftContent->height());
    _sideButtons->move(width() - kSideInset - _sideButtons->width(), kSideInset);
    if (_paymentPanel) {
        _paymentPanel->move((width() - _paymentPanel->width()) / 2, (height() - _paymentPanel->height()) / 2);
        _paymentPanel->raise();
    }
    if (_progressLayer) {
        _progressLayer->setGeometry(rect());
        _progressLayer->raise();
    }
}

void MyHomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _scaledBackground = QPixmap();
    _place();
}

void MyHomePage::_scaleBackground()
{
    if (_pendingBackground.valid())
        _background = _pendingBackground.get();
    if (_background.isNull())
        return;
    _scaledBackground = QPixmap::fromImage(
        _background.size() == size() ? _background
                                     : _background.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
}

void MyHomePage::paintEvent(QPaintEvent *)
{
    if (_scaledBackground.isNull())
        _scaleBackground();
    QPainter painter(this);
    if (_scaledBackground.isNull()) {
        painter.fillRect(rect(), QColor(18, 24, 58));
        return;
    }
    // Cover: centre the scaled picture and let the window crop what sticks out.
    const QPoint origin((width() - _scaledBackground.width()) / 2, (height() - _scaledBackground.height()) / 2);
    painter.drawPixmap(origin, _scaledBackground);
}
