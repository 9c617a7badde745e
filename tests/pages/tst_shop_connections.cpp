// The home page's flows to the shop go through the UI thread's one network manager: they share its
// connections, and the end of one flow ends its own requests only.
#include "core/async_test_support.h"
#include "scripted_shop.h"

#include "pages/home/coupon_amount.h"
#include "pages/home/order_session.h"

#include <QSignalSpy>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

OrderRequest orderRequest()
{
    return {"13800138000", "1", "标准版", QString(), "0A:1B:2C:3D:4E:5F"};
}

// No payment poll during the test: only the requests it makes on purpose reach the shop.
OrderTiming noPolling()
{
    OrderTiming timing;
    timing.pollPeriod = 1h;
    return timing;
}

// The coupon probe is the create action without a phone number.
bool isProbe(const RecordedRequest &request)
{
    return request.body.contains(R"("phone":"")");
}

} // namespace

class ShopConnectionsTest : public QObject
{
    Q_OBJECT
private slots:
    void flowsShareOneConnection();
    void endingOneFlowEndsOnlyItsRequests();
};

void ShopConnectionsTest::flowsShareOneConnection()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &) { return CannedReply::json(orderReply(0, "TV1", "17.50")); });

    OrderSession order(server.url(), orderRequest(), noPolling());
    QSignalSpy awaiting(&order, &OrderSession::awaitingPayment);
    order.start();
    QTRY_COMPARE_WITH_TIMEOUT(awaiting.size(), 1, 10000);

    auto *probe = new CouponAmountProbe(server.url(), {}, this);
    QCOMPARE(async_test::complete(probe->fetch("1", QString())), std::optional<QString>("9.5"));
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(isProbe(server.requests().at(1)));
    // The probe's request went over the connection the order had opened, which is still there.
    QCOMPARE(server.acceptedConnections(), 1);
    QCOMPARE(server.openConnections(), 1);
}

void ShopConnectionsTest::endingOneFlowEndsOnlyItsRequests()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &request) {
        if (isProbe(request))
            return CannedReply::stall();
        CannedReply reply = CannedReply::json(orderReply(0, "TV1"));
        reply.delay = 2s;   // still on its way when the probe goes
        return reply;
    });

    auto popup = std::make_unique<QObject>();
    auto *probe = new CouponAmountProbe(server.url(), {}, popup.get());
    const auto amount = async_test::start(probe->fetch("1", QString()));
    OrderSession order(server.url(), orderRequest(), noPolling());
    QSignalSpy awaiting(&order, &OrderSession::awaitingPayment);
    QSignalSpy failed(&order, &OrderSession::creationFailed);
    order.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 10000);
    QCOMPARE(server.openConnections(), 2);

    // The popup closes: its probe answers the fallback at once and gives up its connection.
    popup.reset();
    QCOMPARE(amount->value_or(QString()), QString(coupon_amount::kFallback));
    QVERIFY(order.details().orderId.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, 5000);

    // The order's own request was left to run and brings its answer.
    QTRY_COMPARE_WITH_TIMEOUT(awaiting.size(), 1, 10000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(order.details().orderId, QString("TV1"));
}

QTEST_GUILESS_MAIN(ShopConnectionsTest)
#include "tst_shop_connections.moc"
