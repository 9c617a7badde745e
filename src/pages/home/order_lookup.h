#pragma once

#include "core/download/download_timing.h"
#include "core/net/request_scope.h"
#include "core/orders/order_query_service.h"
#include "core/shop/shop_client.h"
#include "pages/home/order_downloads.h"
#include "pages/text_field_controller.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class HomeView;

struct OrderLookupTiming
{
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Tells when phone queries were sent; tests move it on instead of waiting ten seconds.
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    DownloadTiming download;
};

// "我的订单": the earlier orders of this computer or of a phone number, and their downloads. It holds
// what the dialog shows (the widgets draw it and forward what the user does) and lives as long as the
// page, so the time of the last phone query and every order download outlast a closed dialog.
class OrderLookup : public QObject
{
    Q_OBJECT
public:
    // What the area under the query row shows, in this order of precedence.
    enum class ResultArea {
        Querying,         // a spinner
        NotFound,         // "未找到相关订单"
        Table,            // the orders
        NoDeviceOrders,   // "本设备暂无购买记录\n可输入手机号找回其他设备的订单"
        AskForPhone,      // "请输入手机号查询订单"
    };
    Q_ENUM(ResultArea)

    // Phone queries are at least this many whole seconds apart.
    static constexpr std::chrono::seconds kQueryInterval{10};

    OrderLookup(HomeView &view, const QString &shopBaseUrl, ShopTimeouts timeouts, std::function<QString()> deviceId,
                OrderLookupTiming timing, QObject *parent = nullptr);
    ~OrderLookup() override;

    // "我的订单": a fresh dialog whose rows come from this computer's orders, when it has an identifier.
    void showOrderQueryDialog();
    // "查询".
    void validateAndQuery();
    // "查看教程".
    void openTutorialUrl(const QString &url);
    // The dialog's close icon: asks first while an order downloads; "确认关闭" pauses them all.
    QCoro::Task<> closeOrderQueryDialog();

    bool isOpen() const { return _isOpen; }
    TextFieldController &queryPhoneController() { return _queryPhoneController; }
    bool isQuerying() const { return _isQuerying; }
    const QList<OrderRecord> &queryResults() const { return _queryResults; }
    bool noQueryResult() const { return _noQueryResult; }
    ResultArea resultArea() const;
    OrderDownloads &downloads() { return _downloads; }

signals:
    // What the open dialog shows has changed.
    void changed();
    // The dialog is to go.
    void closed();

private:
    QCoro::Task<> _queryByDevice();
    QCoro::Task<> _queryOrders(QString phone);

    HomeView &_view;
    std::function<QString()> _deviceId;
    OrderLookupTiming _timing;
    ShopClient _shop;
    OrderQueryService _orders;
    OrderDownloads _downloads;
    bool _closing = false;

    bool _isOpen = false;
    bool _isAskingToClose = false;
    TextFieldController _queryPhoneController;
    bool _isQuerying = false;
    QList<OrderRecord> _queryResults;
    bool _noQueryResult = false;
    std::optional<std::chrono::steady_clock::time_point> _lastQueryTime;
    // Only the answer of the latest query, of this opening, may fill the rows.
    quint64 _query = 0;
    QTimer _deviceQuery;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
