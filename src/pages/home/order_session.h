#pragma once

#include "core/net/request_scope.h"
#include "core/shop/shop_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

struct OrderTiming
{
    std::chrono::milliseconds pollPeriod{2000};
    // A code that has left the screen may still be paid by whoever scanned it: checked this often, this long.
    std::chrono::milliseconds watchPeriod{10000};
    std::chrono::milliseconds watchDuration{std::chrono::minutes(15)};
    // This many checks in a row without an answer (no connection, time-out, 5xx) and the shop counts as
    // out of reach until one is answered again.
    int unansweredChecks = 3;
    ShopTimeouts shop;
};

// What an order is created with.
struct OrderRequest
{
    QString phone;
    QString softwareId;
    QString versionName;
    QString coupon;   // "1" for the retention coupon, "" without
    QString deviceId;
};

// What the shop answered for an order.
struct OrderDetails
{
    QString orderId;
    QString payUrl;
    QString softPrice;         // the list price as the shop sent it
    QString couponSoftPrice;   // the price to pay, two decimals
    QString videoUrl;
    QString downloadUrl;
    QString downloadSha256;    // hex; "" when the shop names none
    QString versionName;       // what was bought, as the catalogue named it
};

// One order, from its create request until it is paid or given up. It owns every request and timer
// it starts: deleting it ends them all, so no late answer of an order that is gone reaches the page.
class OrderSession : public QObject
{
    Q_OBJECT
public:
    enum class Stage {
        Creating,    // the create request, then the decision step
        OnScreen,    // its payment panel is shown; polled every pollPeriod
        Watching,    // off screen, but its code was shown: checked every watchPeriod until watchDuration
        Left,        // off screen, nothing to wait for
        Finishing,   // paid; binding the phone number, then gone
    };
    Q_ENUM(Stage)

    // What the payment checks have come to know about the shop's side of the order.
    enum class Standing {
        Known,         // the shop answers (or has not failed often enough to say otherwise)
        Unreachable,   // the last OrderTiming::unansweredChecks checks got no answer; checking goes on
        Unknown,       // the shop does not know the order (it lost it, e.g. in a restart): nothing to wait for
    };
    Q_ENUM(Standing)

    OrderSession(const QString &shopBaseUrl, OrderRequest request, OrderTiming timing, QObject *parent = nullptr);
    ~OrderSession() override;

    void start();
    // Back to the version choice, or replaced by a new order: the create request, the decision and the
    // poll stop. A session whose code was on screen keeps watching quietly; any other one is Left.
    void leaveScreen();
    // Its panel is shown again (the order meant to replace it could not be created): polling resumes.
    void returnToScreen();
    // The order is paid and the page has taken it over: binds the number, if one is given, then goes.
    QCoro::Task<> finish(QString phoneToBind);

    const OrderRequest &request() const { return _request; }
    const OrderDetails &details() const { return _details; }
    Stage stage() const { return _stage; }
    bool isPolling() const { return _pollTimer.isActive(); }
    Standing standing() const { return _standing; }
    // The shop said "already paid" in its create reply: nobody scanned a code, no number is bound.
    bool paidAtCreation() const { return _paidAtCreation; }

signals:
    void creationFailed();
    // The create reply has been decided: not paid yet, its payment panel is due.
    void awaitingPayment();
    void paid();
    void standingChanged();

private:
    // What one payment check brought: an answer (not paid, or nothing useful), the payment, no answer at
    // all, or the news that the shop does not have the order.
    enum class Check { Answered, Paid, Unanswered, UnknownOrder };
    QCoro::Task<> _create();
    void _decide();
    void _stopRequests();
    QCoro::Task<> _checkOnce();
    QCoro::Task<Check> _checkPaymentStatus();
    void _setStanding(Standing standing);
    QCoro::Task<> _bindPhoneToOrder(QString phone);
    bool _gone() const { return _closing; }

    ShopClient _shop;
    OrderRequest _request;
    OrderTiming _timing;
    OrderDetails _details;
    Stage _stage = Stage::Creating;
    bool _paidAtCreation = false;
    bool _createdPaid = false;
    bool _codeShown = false;
    Standing _standing = Standing::Known;
    // Checks answered out of order still count in the order their answers came.
    int _unansweredInARow = 0;
    // Set first thing in the destructor: requests aborted there resume their coroutines, which must
    // find the session already on its way out.
    bool _closing = false;
    QTimer _decisionTimer;
    QTimer _pollTimer;
    QTimer _watchEnd;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
