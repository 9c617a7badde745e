/*
 * Plays the shop over real HTTP and starts a main page against it. The server's handler picks a
 * reply by path or action at each request, so a test that swaps a slot while the page is polling
 * changes the next answer. The reply builders make the bodies for those slots, and ShopPage joins
 * the shop's address, a fake machine and short timings into a running page. The shop has to
 * outlive the page that talks to it.
 */
#pragma once

#include "core/fake_http_server.h"
#include "home_fakes.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>

// Raw string literals spanning lines confuse moc, so the fixtures are kept on single lines.
inline const QByteArray kCatalogue = R"({"code":0,"data":[{"id":1,"name":"标准版","price":"27.00"},)"
                                     R"({"id":"2","name":"专业版","price":39},{"id":3,"name":"学生版","price":"8.80"}]})";

inline QByteArray orderReply(int payStatus, const QString &orderId = "TV1", const QString &price = "17.00",
                             const QString &listPrice = "27.00")
{
    const QJsonObject data{{"orderId", orderId},
                           {"payUrl", "http://pay.example/" + orderId},
                           {"payStatus", payStatus},
                           {"softPrice", listPrice},
                           {"couponSoftPrice", price},
                           {"video_url", "http://v.example/" + orderId},
                           {"download_url", "http://d.example/" + orderId + ".exe"}};
    return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// Carries just the number and the status, without the prices and addresses of a create reply.
inline QByteArray queryReply(int payStatus, const QString &orderId = "TV1")
{
    const QJsonObject data{{"orderId", orderId}, {"payStatus", payStatus}};
    return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// A shop whose every action answers from its own slot; the requests of each action are counted.
// Create replies can be queued one per order; payment queries answer per order number.
class ScriptedShop
{
public:
    ScriptedShop()
    {
        catalogue = CannedReply::json(kCatalogue);
        create = CannedReply::json(orderReply(0));
        query = CannedReply::json(queryReply(0));
        bind = CannedReply::json(R"({"code":0})");
        list = CannedReply::json(R"({"code":0,"data":[]})");
        // The handler holds this, so the shop must stay where it was built. Replies are returned
        // as copies, which leaves the slots intact for the next request.
        server.setHandler([this](const RecordedRequest &request) {
            const QByteArray target = request.target;
            if (target.startsWith("/api/software.php"))
                return catalogue;
            if (target.contains("action=create")) {
                // Queued replies go first, one per order, then the standing one repeats: with two
                // queued, the third order gets create.
                if (creates.empty())
                    return create;
                CannedReply next = creates.front();
                creates.pop_front();
                return next;
            }
            if (target.contains("action=query")) {
                const QString order = QUrlQuery(QUrl(QString::fromUtf8(target)).query()).queryItemValue("order_no");
                // An order number without an entry of its own falls back to the common query
                // reply.
                return queries.value(order, query);
            }
            if (target.contains("action=bind_phone"))
                return bind;
            if (target.contains("action=list"))
                return list;
            if (target.startsWith("/files/"))
                return installer;
            return CannedReply::json("{}", 404);
        });
    }

    int count(const QByteArray &what) const
    {
        // Matches a piece of the whole target, query string included, so "action=create" works as
        // well as a path.
        return int(std::count_if(server.requests().begin(), server.requests().end(),
                                 [&](const RecordedRequest &r) { return r.target.contains(what); }));
    }
    QList<RecordedRequest> of(const QByteArray &what) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &r : server.requests())
            if (r.target.contains(what))
                found.append(r);
        return found;
    }

    FakeHttpServer server;
    CannedReply catalogue, create, query, bind, list;
    // Every file under /files/, for orders whose download_url points there.
    CannedReply installer = CannedReply::withContentType("text/plain", "none", 404);
    std::deque<CannedReply> creates;
    QHash<QString, CannedReply> queries;
};

inline HomeTiming quickTiming()
{
    using namespace std::chrono_literals;
    // Values not set here keep their HomeTiming defaults.
    HomeTiming timing;
    timing.catalogue.retryDelay = 10ms;
    timing.catalogue.deviceIdPoll = 5ms;
    timing.order.pollPeriod = 20ms;
    timing.order.watchPeriod = 40ms;
    timing.order.shop.catalogue = 300ms;
    timing.order.shop.paymentQuery = 300ms;
    timing.order.shop.orderList = 300ms;
    return timing;
}

// One main page against the scripted shop, started up; `beforeStart` sets up the machine first (files
// an earlier run left in Documents).
struct ShopPage
{
    explicit ShopPage(ScriptedShop &shop, bool withDeviceId = true, const QString &baseUrl = QString(),
                      HomeTiming timing = quickTiming(), const std::function<void(FakePlatform &)> &beforeStart = {})
    {
        // The same six bytes that order_fixture.h spells as 0A:1B:2C:3D:4E:5F. Without them the
        // adapter list stays empty.
        if (withDeviceId)
            platform.adapters = {{6, QByteArray::fromHex("0a1b2c3d4e5f")}};
        if (beforeStart)
            beforeStart(platform);
        Settings settings = offlineSettings();
        // A baseUrl points the page at another server than the scripted one; chat and promo
        // addresses stay on the closed port.
        settings.shopBaseUrl = baseUrl.isEmpty() ? shop.server.url() : baseUrl;
        state = std::make_unique<MyHomePageState>(view, platform, settings, timing);
        state->initState();
    }

    // Types a number and presses "立即激活" once the catalogue is there.
    void activateWith(const QString &phone)
    {
        // On a timeout this returns from the helper, so nothing is typed or activated.
        QTRY_VERIFY(!state->versions().isEmpty());
        state->phoneController().setText(phone);
        state->activate();
    }

    // The view and the platform are declared before state because the page is built over them and
    // must be destroyed first.
    FakeHomeView view;
    FakePlatform platform;
    std::unique_ptr<MyHomePageState> state;
};
