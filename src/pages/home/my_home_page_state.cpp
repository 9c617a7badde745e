#include "pages/home/my_home_page_state.h"

#include "platform/platform.h"

#include <QNetworkReply>
#include <QTimer>
#include <QVariantAnimation>

MyHomePageState::Phase MyHomePageState::phaseOf(const PhaseFlags &flags)
{
    if (flags.paySuccess)
        return Phase::PaySuccess;
    if (flags.paymentVisible)
        return Phase::Payment;
    if (flags.simDownloading)
        return flags.simDownloaded ? Phase::Verification : Phase::SimulatedDownload;
    if (flags.creatingOrder)
        return Phase::OrderCreation;
    return Phase::Selection;
}

const QStringList &MyHomePageState::tickerNotes()
{
    static const QStringList notes{
        QStringLiteral("付款后将自动下载安装程序"),
        QStringLiteral("手机号码是找回订单的凭证"),
        QStringLiteral("已购订单可在「我的订单」中再次下载"),
        QStringLiteral("安装问题可联系在线客服"),
    };
    return notes;
}

MyHomePageState::MyHomePageState(HomeView &view, Platform &platform, const Settings &settings, HomeTiming timing,
                                 QObject *parent)
    : QObject(parent),
      _view(view),
      _platform(platform),
      _settings(settings),
      _timing(timing),
      _files([&platform] { return platform.documentsFolder(); }),
      _shop(_network, settings.shopBaseUrl, timing.shop),
      _orders(_shop),
      _downloads(timing.download)
{
}

MyHomePageState::~MyHomePageState()
{
    dispose();
}

MyHomePageState::Phase MyHomePageState::phase() const
{
    return phaseOf({_isCreatingOrder, _isSimDownloading, _isSimDownloaded, _isPaymentVisible, _isPaySuccess});
}

bool MyHomePageState::showsProgressLayer() const
{
    return (_isCreatingOrder || _isSimDownloading) && !_isPaymentVisible && !_isPaySuccess;
}

qreal MyHomePageState::progressValue() const
{
    return _progressController ? _progressController->currentValue().toReal() : 0.0;
}

qreal MyHomePageState::blinkOpacity() const
{
    // The controller runs 0 → 1 → 0 endlessly; the eased value maps onto 0.3 … 1.0.
    const qreal t = _blinkController ? _blinkController->currentValue().toReal() : 0.0;
    const qreal there = t <= 0.5 ? t * 2 : (1 - t) * 2;
    return 0.3 + 0.7 * _blinkAnimation.valueForProgress(there);
}

void MyHomePageState::initState()
{
    if (_initialised)
        return;
    _initialised = true;

    _view.setCloseHandler([this] { onWindowClose(); });
    _init();
    _fetchData();
    _initDeviceId();
    _loadSavedDownloadDir();

    _progressController = new QVariantAnimation(this);
    _progressController->setStartValue(0.0);
    _progressController->setEndValue(1.0);
    _progressController->setDuration(int(_timing.progressDuration.count()));
    connect(_progressController, &QVariantAnimation::valueChanged, this, &MyHomePageState::changed);

    _blinkController = new QVariantAnimation(this);
    _blinkController->setStartValue(0.0);
    _blinkController->setEndValue(1.0);
    _blinkController->setDuration(int(2 * _timing.blinkHalfPeriod.count()));
    _blinkController->setLoopCount(-1);
    connect(_blinkController, &QVariantAnimation::valueChanged, this, [this] { emit blinkChanged(blinkOpacity()); });
    _blinkAnimation = QEasingCurve(QEasingCurve::BezierSpline);
    _blinkAnimation.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    _blinkController->start();

    _tickerTimer = new QTimer(this);
    _tickerTimer->setInterval(_timing.tickerPeriod);
    connect(_tickerTimer, &QTimer::timeout, this, &MyHomePageState::_advanceTicker);
    _tickerTimer->start();

    _loadCouponShownStatus();
    _loadSavedPhone();
}

void MyHomePageState::_init()
{
    _view.setPreventClose(true);
    emit changed();
}

void MyHomePageState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // Requests still on their way end now; the flows waiting for them see the page gone and stop.
    for (QNetworkReply *reply : _network.findChildren<QNetworkReply *>())
        reply->abort();
    for (QVariantAnimation *animation : {_progressController.data(), _blinkController.data()}) {
        if (animation) {
            animation->stop();
            delete animation;
        }
    }
    for (QTimer *timer : {_tickerTimer.data(), _pollingTimer.data()}) {
        if (timer) {
            timer->stop();
            delete timer;
        }
    }
    if (_initialised)
        _view.setCloseHandler({});
}

void MyHomePageState::onWindowClose()
{
    _closeWindow();
}

QCoro::Task<> MyHomePageState::_closeWindow()
{
    if (!_view.isPreventClose())
        co_return;
    // A running installer download is paused, not lost: the partial file is where the next run resumes.
    if (_isDownloading && !_isPaused) {
        QPointer self(this);
        const bool leave = co_await _view.confirmLeaveDownload();
        if (!self || _disposed || !leave)
            co_return;
        _pauseDownload();
        _view.destroyWindow();
        co_return;
    }
    // In the pay-success view the window stays open; the coupon offer joins this decision when it lands.
    if (phase() == Phase::PaySuccess)
        co_return;
    _view.destroyWindow();
}

void MyHomePageState::_resetProgress()
{
    if (!_progressController)
        return;
    _progressController->setDirection(QAbstractAnimation::Backward);
    // A stopped controller resumes from its end when started backwards, which is where forward left it.
    if (_progressController->state() != QAbstractAnimation::Running && _progressController->currentTime() > 0)
        _progressController->start();
}

void MyHomePageState::_forwardProgress()
{
    if (!_progressController)
        return;
    _progressController->setDirection(QAbstractAnimation::Forward);
    if (_progressController->state() != QAbstractAnimation::Running)
        _progressController->start();
}

void MyHomePageState::_advanceTicker()
{
    _tickerIndex = (_tickerIndex + 1) % int(tickerNotes().size());
    emit changed();
}
