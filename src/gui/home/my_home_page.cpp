#include "gui/home/my_home_page.h"

#include "gui/app_window.h"
#include "gui/assets.h"
#include "gui/home/progress_card.h"
#include "gui/home/side_button_area.h"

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
    label->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    return label;
}

} // namespace

MyHomePage::MyHomePage(AppWindow &window, Platform &platform, const Settings &settings, HomeTiming timing,
                       QWidget *parent)
    : QWidget(parent), _window(window), _state(*this, platform, settings, timing)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    _background.load(assetPath(QStringLiteral("assets/background.png")));

    _leftContent = _buildLeftContent();
    _sideButtons = new SideButtonArea(this);
    _paymentPanel = _buildNewPaymentUI();
    _progressLayer = _buildProgressLayer();

    connect(&_state, &MyHomePageState::changed, this, &MyHomePage::_build);
    connect(&_state, &MyHomePageState::blinkChanged, _sideButtons, &SideButtonArea::setFrameOpacity);
    _state.initState();
    _build();
}

MyHomePage::~MyHomePage()
{
    _state.dispose();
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

    _paySuccess = _buildPaySuccessView();
    layout->addWidget(_paySuccess);
    return content;
}

QWidget *MyHomePage::_buildVersionSelection()
{
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(rowLabel(QStringLiteral("选择版本："), row));

    auto *box = new FieldBox(row);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(14, 0, 14, 0);
    _versionBox = new QComboBox(box);
    _versionBox->setAccessibleName(QStringLiteral("选择版本"));
    _versionBox->setPlaceholderText(QStringLiteral("请选择版本"));
    _versionBox->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; color: #2e7d32;"
                                              " font-size: 16px; font-weight: 600; }"));
    boxLayout->addWidget(_versionBox);
    layout->addWidget(box, 1);
    return row;
}

QWidget *MyHomePage::_buildPhoneInput()
{
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(rowLabel(QStringLiteral("手机号码："), row));

    auto *box = new FieldBox(row);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(14, 0, 14, 0);
    _phoneField = new QLineEdit(box);
    _phoneField->setAccessibleName(QStringLiteral("手机号码"));
    _phoneField->setPlaceholderText(QStringLiteral("请输入11位手机号"));
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneField->setFrame(false);
    _phoneField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 16px; color: #1f2933; }"));
    boxLayout->addWidget(_phoneField);
    layout->addWidget(box, 1);

    TextFieldController &controller = _state.phoneController();
    connect(_phoneField, &QLineEdit::textEdited, &controller, &TextFieldController::setText);
    connect(&controller, &TextFieldController::textChanged, _phoneField, [this](const QString &text) {
        if (_phoneField->text() != text)
            _phoneField->setText(text);
    });
    return row;
}

QPushButton *MyHomePage::_buildActivateButton()
{
    _activateButton = new ActivateButton(nullptr);
    return _activateButton;
}

QWidget *MyHomePage::_buildNewPaymentUI()
{
    auto *panel = new FieldBox(this);
    panel->setFixedSize(560, 300);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(32, 28, 32, 28);
    auto *title = new QLabel(QStringLiteral("扫码支付"), panel);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #1f2933;"));
    _priceLabel = new QLabel(panel);
    _priceLabel->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 700; color: #e53935;"));
    _tickerLabel = new QLabel(panel);
    _tickerLabel->setStyleSheet(QStringLiteral("color: #8d6e00; background: #fff3c4; border-radius: 12px; padding: 4px 12px;"));
    layout->addWidget(title);
    layout->addWidget(_priceLabel);
    layout->addStretch();
    layout->addWidget(_tickerLabel, 0, Qt::AlignLeft);
    return panel;
}

QWidget *MyHomePage::_buildPaySuccessView()
{
    auto *view = new QWidget();
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("付款成功"), view);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 28px; font-weight: 700;"));
    layout->addWidget(title);
    return view;
}

QWidget *MyHomePage::_buildProgressLayer()
{
    // A child above everything else: while it is shown, no pointer event reaches the page below.
    auto *layer = new QWidget(this);
    layer->setAttribute(Qt::WA_StyledBackground);
    layer->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 77);"));
    auto *layout = new QVBoxLayout(layer);
    layout->addWidget(new ProgressCard(layer), 0, Qt::AlignCenter);
    return layer;
}

void MyHomePage::_build()
{
    const MyHomePageState::Phase phase = _state.phase();
    const bool payment = phase == MyHomePageState::Phase::Payment;
    const bool paySuccess = phase == MyHomePageState::Phase::PaySuccess;

    _selectionBlock->setVisible(!payment && !paySuccess);
    _paySuccess->setVisible(paySuccess);
    _leftContent->setVisible(!payment);
    _paymentPanel->setVisible(payment);
    _progressLayer->setVisible(_state.showsProgressLayer());
    _activateButton->setEnabled(_state.isActivateEnabled());

    const QList<QJsonObject> &versions = _state.versions();
    if (_versionBox->count() != versions.size()) {
        QSignalBlocker block(_versionBox);
        _versionBox->clear();
        for (const QJsonObject &entry : versions)
            _versionBox->addItem(entry.value(QStringLiteral("name")).toVariant().toString());
    }
    _versionBox->setCurrentIndex(_state.selectedVersion() ? _versionBox->findText(*_state.selectedVersion()) : -1);

    _priceLabel->setText(QStringLiteral("¥ ") + _state.couponSoftPrice());
    _tickerLabel->setText(_state.tickerText());
    _place();
}

void MyHomePage::_place()
{
    _leftContent->adjustSize();
    _leftContent->move(0, height() - _leftContent->height());
    _sideButtons->move(width() - kSideInset - _sideButtons->width(), kSideInset);
    _paymentPanel->move((width() - _paymentPanel->width()) / 2, (height() - _paymentPanel->height()) / 2);
    _progressLayer->setGeometry(rect());
    _progressLayer->raise();
}

void MyHomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!_background.isNull())
        _scaledBackground = _background.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    _place();
}

void MyHomePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_scaledBackground.isNull()) {
        painter.fillRect(rect(), QColor(18, 24, 58));
        return;
    }
    // Cover: centre the scaled picture and let the window crop what sticks out.
    const QPoint origin((width() - _scaledBackground.width()) / 2, (height() - _scaledBackground.height()) / 2);
    painter.drawPixmap(origin, _scaledBackground);
}
