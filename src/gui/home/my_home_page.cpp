#include "gui/home/my_home_page.h"

#ifdef Q_OS_WIN
#include "platform/win/win32_system.h"
#endif

#include "gui/app_window.h"
#include "gui/assets.h"
#include "gui/home/pay_success_view.h"
#include "gui/home/payment_panel.h"
#include "gui/home/phone_field.h"
#include "gui/home/progress_card.h"
#include "gui/home/promo_popup.h"
#include "gui/home/selection_controls.h"
#include "gui/home/side_button_area.h"
#include "gui/home/version_item_delegate.h"
#include "gui/widgets/blink_animation.h"
#include "gui/theme.h"
#include "platform/thread_priority.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kContentInsetLeft = 35;
constexpr int kContentInsetBottom = 80;

// 30 % black over the whole page; as the topmost child it also takes every pointer event.
class DimLayer : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 77)); }
};

PaymentPanel::NoteLook noteLook(MyHomePageState::PaymentWait wait)
{
    switch (wait) {
    case MyHomePageState::PaymentWait::Waiting:
        break;
    case MyHomePageState::PaymentWait::Unreachable:
        return PaymentPanel::NoteLook::Trouble;
    case MyHomePageState::PaymentWait::OrderGone:
        return PaymentPanel::NoteLook::Stopped;
    }
    return PaymentPanel::NoteLook::Waiting;
}

} // namespace

MyHomePage::MyHomePage(AppWindow &window, Platform &platform, const Settings &settings, HomeTiming timing,
                       QWidget *parent)
    : QWidget(parent),
      _window(window),
      _state(*this, platform, settings, timing),
      _promoImageUrl(settings.promoImageUrl),
      _backgroundDecoding(QThread::create([this, path = assetPath(QStringLiteral("assets/background.png"))] {
          lowerCurrentThreadPriority();
          // Named as PNG and not sniffed: sniffing loads every image plugin, and while a library is
          // being loaded here the UI thread cannot load its own.
          QImageReader reader(path, "png");
          reader.setAutoDetectImageFormat(false);
          // Handed over through the page's queue, so the UI thread never waits on this slow thread. The
          // destructor waits for this thread, and Qt drops what is still queued for a page that is gone.
          QMetaObject::invokeMethod(this, [this, picture = reader.read()] { _takeBackground(picture); },
                                    Qt::QueuedConnection);
      }))
{
    _backgroundDecoding->start();
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The side buttons sit at the page's top, the selection at its bottom: made first, they come first
    // in the Tab order, which follows the order of making when the page goes into its window.
    _sideButtons = new SideButtonArea(this);
    _leftContent = _buildLeftContent();
    _blink = new BlinkAnimation(std::chrono::milliseconds(800), this);

    connect(&_state, &MyHomePageState::changed, this, &MyHomePage::_build);
    connect(&_state, &MyHomePageState::tickerChanged, this, [this] {
        if (_paymentPanel)
            _paymentPanel->setTickerText(_state.tickerText());
    });
    connect(_blink, &BlinkAnimation::opacityChanged, _sideButtons, &SideButtonArea::setFrameOpacity);
    connect(_sideButtons->chatButton(), &QPushButton::clicked, &_state, &MyHomePageState::openChatOverlay);
    connect(_sideButtons->afterSalesButton(), &QPushButton::clicked, this, &MyHomePage::_openAfterSales);
    connect(_sideButtons->ordersButton(), &QPushButton::clicked, this, &MyHomePage::_openOrders);
    _blink->start();
    _state.initState();
    _build();
}

MyHomePage::~MyHomePage()
{
    _state.dispose();
    _backgroundDecoding->wait();
}

QWidget *MyHomePage::paymentPanel() const
{
    return _paymentPanel;
}

QWidget *MyHomePage::paySuccessView() const
{
    return _paySuccess;
}

QCoro::Task<std::optional<QString>> MyHomePage::pickFolder(const QString &startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), startFolder);
    co_return folder.isEmpty() ? std::nullopt : std::optional(folder);
}

bool MyHomePage::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QString MyHomePage::openFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    // Explorer itself, from the Windows folder, as its own process: the folder opens even where no handler
    // is registered for it.
    return win32::showFolder(QDir::toNativeSeparators(folder).toStdWString())
               ? QString()
               : QStringLiteral("explorer could not be started for %1").arg(folder);
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder))
               ? QString()
               : QStringLiteral("the system has no program to show %1").arg(folder);
#endif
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

    _leftLayout = layout;
    return content;
}

QWidget *MyHomePage::_buildVersionSelection()
{
    _versionBox = new VersionBox();
    _versionBox->setAccessibleName(QStringLiteral("选择版本"));
    _versionBox->setPlaceholderText(QStringLiteral("请选择版本"));
    // Until a version is chosen it shows only this hint (see _build).
    theme::drawUnshaped(_versionBox);
    _versionBox->setFrame(false);
    QPalette boxPalette = _versionBox->palette();
    boxPalette.setColor(QPalette::Button, Qt::white);
    boxPalette.setColor(QPalette::Base, Qt::white);
    _versionBox->setPalette(boxPalette);
    _versionBox->setItemDelegate(new VersionItemDelegate(_versionBox));
    _versionBox->setCursor(Qt::PointingHandCursor);
    connect(_versionBox, &QComboBox::textActivated, &_state, &MyHomePageState::selectVersion);
    return selection_controls::fieldRow(QStringLiteral("选择版本："), _versionBox);
}

QWidget *MyHomePage::_buildPhoneInput()
{
    _phoneField = new QLineEdit();
    _phoneField->setAccessibleName(QStringLiteral("手机号码"));
    _phoneField->setPlaceholderText(QStringLiteral("请输入11位手机号"));
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneField->setFrame(false);
    theme::setText(_phoneField, 16, QFont::Normal, QColor(0x1f2933));
    // Digits typed and our own hint.
    theme::drawUnshaped(_phoneField);
    QPalette fieldPalette = _phoneField->palette();
    fieldPalette.setColor(QPalette::Base, Qt::white);
    fieldPalette.setColor(QPalette::PlaceholderText, QColor(0xa0a8b3));
    _phoneField->setPalette(fieldPalette);
    QWidget *row = selection_controls::fieldRow(QStringLiteral("手机号码："), _phoneField);

    bindPhoneField(_phoneField, _state.phoneController());

    // The note sits under the field, indented to line up with it.
    auto *block = new QWidget();
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(row);
    auto *note = new QLabel(QStringLiteral("*手机号码将作为用户的激活凭证"), block);
    theme::setText(note, 12, QFont::Normal, QColor(0xff5252));
    theme::drawUnshaped(note);
    note->setIndent(selection_controls::kLabelColumn + 10);
    column->addWidget(note);
    return block;
}

QPushButton *MyHomePage::_buildActivateButton()
{
    _activateButton = new ActivateButton(nullptr);
    connect(_activateButton, &QPushButton::clicked, &_state, &MyHomePageState::activate);
    return _activateButton;
}

void MyHomePage::_openAfterSales()
{
    PromoPopup::open(this, _promoImageUrl);
}

void MyHomePage::_openOrders()
{
    if (OrderLookup *lookup = _state.orderLookup())
        lookup->showOrderQueryDialog();
}

QWidget *MyHomePage::_buildNewPaymentUI()
{
    auto *panel = new PaymentPanel(this);
    panel->adjustSize();
    connect(panel, &PaymentPanel::backRequested, &_state, &MyHomePageState::returnToSelection);
    connect(panel, &PaymentPanel::recreateRequested, &_state, &MyHomePageState::recreateOrder);
    connect(panel, &PaymentPanel::chatRequested, &_state, &MyHomePageState::openChatOverlay);
    connect(panel, &PaymentPanel::afterSalesRequested, this, &MyHomePage::_openAfterSales);
    connect(panel, &PaymentPanel::ordersRequested, this, &MyHomePage::_openOrders);
    _paymentPanel = panel;
    return panel;
}

PaySuccessView *MyHomePage::_buildPaySuccessView()
{
    auto *view = new PaySuccessView();
    connect(_blink, &BlinkAnimation::opacityChanged, view, &PaySuccessView::setBlink);
    connect(view, &PaySuccessView::returnRequested, &_state, [this] { _state.returnToMain(); });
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
        _paySuccess->setDelivery(_state.delivery());
        _paySuccess->setVisible(paySuccess);
    }
    _leftContent->setVisible(!payment);
    if (_paymentPanel) {
        _paymentPanel->setVisible(payment);
        _paymentPanel->setOrder(_state.couponSoftPrice(), _state.softPrice(), _state.payUrl());
        _paymentPanel->setVersionName(_state.orderVersionName());
        _paymentPanel->setTickerText(_state.tickerText());
        _paymentPanel->setNote(_state.paymentNote(), noteLook(_state.paymentWait()));
    }
    if (_progressLayer)
        _progressLayer->setVisible(progress);
    _activateButton->setEnabled(_state.isActivateEnabled());

    _versionBox->setVersions(_state.versions());
    _versionBox->setCurrentIndex(_state.selectedVersion() ? _versionBox->findText(*_state.selectedVersion()) : -1);
    // The chosen name stands out in green; the hint shown without one stays a quiet grey.
    const bool chosen = _versionBox->currentIndex() >= 0;
    theme::setText(_versionBox, 16, chosen ? QFont::DemiBold : QFont::Normal,
                   chosen ? QColor(theme::kAccentGreen) : QColor(0xa0a8b3));
    // The hint is ours and drawn unshaped, as the first frame's other texts; a product name is shaped,
    // for the kerning of its Latin letters.
    if (chosen) {
        QFont shaped = _versionBox->font();
        shaped.setStyleStrategy(QFont::PreferDefault);
        _versionBox->setFont(shaped);
    } else {
        theme::drawUnshaped(_versionBox);
    }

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

void MyHomePage::_takeBackground(const QImage &picture)
{
    _background = picture;
    _backgroundDone = true;
    _scaledBackground = QPixmap();
    update();
}

void MyHomePage::_scaleBackground()
{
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
        // The picture's own run of colours, from deep navy at the bottom left to violet at the top right:
        // while it is being decoded (or if it is missing) the page looks the same at a glance.
        QLinearGradient gradient(rect().bottomLeft(), rect().topRight());
        gradient.setColorAt(0, QColor(6, 10, 31));
        gradient.setColorAt(0.5, QColor(29, 30, 92));
        gradient.setColorAt(1, QColor(82, 43, 154));
        painter.fillRect(rect(), gradient);
        return;
    }
    // Cover: centre the scaled picture and let the window crop what sticks out.
    const QPoint origin((width() - _scaledBackground.width()) / 2, (height() - _scaledBackground.height()) / 2);
    painter.drawPixmap(origin, _scaledBackground);
}
