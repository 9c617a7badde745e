#include "pages/home/order_lookup.h"

#include "pages/home/home_view.h"
#include "pages/home/phone_number_formatter.h"
#include "pages/home/server_link.h"

#include <QPointer>

OrderLookup::OrderLookup(HomeView &view, const QString &shopBaseUrl, ShopTimeouts timeouts,
                         std::function<QString()> deviceId, OrderLookupTiming timing, QObject *parent)
    : QObject(parent),
      _view(view),
      _deviceId(std::move(deviceId)),
      _timing(std::move(timing)),
      _shop(_requests, shopBaseUrl, timeouts),
      _orders(_shop),
      _downloads(view, _timing.download)
{
    // Right after the dialog's first frame, so it opens at once and the spinner follows.
    _deviceQuery.setSingleShot(true);
    _deviceQuery.setInterval(0);
    connect(&_deviceQuery, &QTimer::timeout, this, [this] { _queryByDevice(); });
    // The open dialog follows its downloads; nothing else on the page shows them.
    connect(&_downloads, &OrderDownloads::changed, this, &OrderLookup::changed);
}

OrderLookup::~OrderLookup()
{
    _closing = true;
    _requests.abortAll();
}

void OrderLookup::showOrderQueryDialog()
{
    if (_isOpen)
        return;
    _isOpen = true;
    _queryPhoneController.clear();
    _queryResults.clear();
    _noQueryResult = false;
    _isQuerying = false;
    ++_query;
    if (!_deviceId().isEmpty())
        _deviceQuery.start();
    _view.showOrderDialog(*this);
    emit changed();
}

QCoro::Task<> OrderLookup::_queryByDevice()
{
    const QString deviceId = _deviceId();
    if (!_isOpen || deviceId.isEmpty())
        co_return;
    const quint64 query = ++_query;
    _isQuerying = true;
    emit changed();
    QPointer self(this);
    const QList<OrderRecord> orders = co_await _orders.queryOrdersByDeviceId(deviceId);
    // A failed device query is an empty one: "未找到相关订单".
    if (!self || _closing || query != _query)
        co_return;
    _isQuerying = false;
    _queryResults = orders;
    _noQueryResult = orders.isEmpty();
    _downloads.noteOrders(orders);
    emit changed();
}

void OrderLookup::validateAndQuery()
{
    if (!_isOpen || _isQuerying)
        return;
    const QString phone = _queryPhoneController.text();
    if (phone.isEmpty()) {
        _view.toast(QStringLiteral("请输入手机号码"));
        return;
    }
    if (!validatePhoneNumber(phone)) {
        _view.toast(QStringLiteral("请输入正确的11位手机号"));
        return;
    }
    const auto now = _timing.clock();
    // Whole seconds: 9.9 s after the last query is still too early.
    if (_lastQueryTime && std::chrono::duration_cast<std::chrono::seconds>(now - *_lastQueryTime) < kQueryInterval) {
        _view.toast(QStringLiteral("查询间隔时间过短，10秒查询一次"));
        return;
    }
    _lastQueryTime = now;
    _queryOrders(phone);
}

QCoro::Task<> OrderLookup::_queryOrders(QString phone)
{
    // The user asked for this number: the device's rows, not yet asked for, would only replace it.
    _deviceQuery.stop();
    const quint64 query = ++_query;
    _isQuerying = true;
    _noQueryResult = false;
    _queryResults.clear();
    emit changed();
    QPointer self(this);
    const Fallible<QList<OrderRecord>> orders = co_await _orders.queryOrdersByPhone(phone);
    if (!self || _closing || query != _query)
        co_return;
    _isQuerying = false;
    if (orders.ok()) {
        _queryResults = orders.value();
        _noQueryResult = _queryResults.isEmpty();
        _downloads.noteOrders(_queryResults);
    }
    emit changed();
    if (!orders.ok())
        _view.toast(orders.error());
}

void OrderLookup::openTutorialUrl(const QString &url)
{
    openServerLink(_view, url);
}

QCoro::Task<> OrderLookup::closeOrderQueryDialog()
{
    if (!_isOpen || _isAskingToClose)
        co_return;
    if (_downloads.hasRunning()) {
        _isAskingToClose = true;
        QPointer self(this);
        const bool close = co_await _view.confirmCloseOrderDialog();
        if (!self || _closing)
            co_return;
        _isAskingToClose = false;
        if (!close)
            co_return;
        // Interrupted, not lost: "继续下载" goes on from the bytes on disk when the dialog is back.
        _downloads.pauseAllRunning();
    }
    _isOpen = false;
    emit closed();
}

OrderLookup::ResultArea OrderLookup::resultArea() const
{
    if (_isQuerying)
        return ResultArea::Querying;
    if (_noQueryResult)
        return ResultArea::NotFound;
    if (!_queryResults.isEmpty())
        return ResultArea::Table;
    return _deviceId().isEmpty() ? ResultArea::AskForPhone : ResultArea::NoDeviceOrders;
}
