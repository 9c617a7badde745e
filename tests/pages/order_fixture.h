#pragma once

// What the "我的订单" tests share: a shop that lists orders by device and by phone and serves their
// installers, and one OrderLookup against it with a clock the test moves.

#include "core/download_fixture.h"
#include "core/fake_http_server.h"
#include "home_fakes.h"
#include "pages/home/order_lookup.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <chrono>
#include <map>
#include <memory>

Q_DECLARE_METATYPE(CannedReply)

inline char *toString(const OrderRecord &record)
{
    return QTest::toString(QStringLiteral("{%1, %2, %3, %4, %5}")
                               .arg(record.phone, record.name, record.videoUrl, record.downloadUrl, record.downloadSha256));
}

inline const QString kDeviceId = QStringLiteral("0A:1B:2C:3D:4E:5F");

inline QByteArray listReply(const QList<OrderRecord> &orders)
{
    QJsonArray data;
    for (const OrderRecord &order : orders) {
        QJsonObject row{{"phone", order.phone},
                        {"productName", order.name},
                        {"video_url", order.videoUrl},
                        {"download_url", order.downloadUrl}};
        if (!order.downloadSha256.isEmpty())
            row.insert("download_sha256", order.downloadSha256);
        data.append(row);
    }
    return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Order lists answer per device identifier and per phone number (an empty list for any other);
// installers are served from `files` by path, with ranges, by download_fixture::FileHost.
class OrderShop
{
public:
    OrderShop()
    {
        server.setHandler([this](const RecordedRequest &request) {
            const QUrl url(QString::fromUtf8(request.target));
            if (url.path() == QLatin1String("/api/software.php"))
                return CannedReply::json(R"({"code":0,"data":[{"id":1,"name":"标准版","price":"27.00"}]})");
            if (url.path() == QLatin1String("/api/order.php")) {
                const QUrlQuery query(url);
                if (query.hasQueryItem("device_id"))
                    return byDevice.value(query.queryItemValue("device_id"), CannedReply::json(listReply({})));
                return byPhone.value(query.queryItemValue("phone"), CannedReply::json(listReply({})));
            }
            const auto file = files.find(url.path());
            CannedReply reply = file != files.end() ? file->second.answer(request)
                                                    : CannedReply::withContentType("text/plain", "none", 404);
            if (dispositions.contains(url.path()))
                reply.headers.append({"Content-Disposition", dispositions.value(url.path())});
            return reply;
        });
    }

    // A file host at `path` holding `size` bytes of its own.
    download_fixture::FileHost &serve(const QString &path, qint64 size)
    {
        download_fixture::FileHost &host = files[path];
        host.content = download_fixture::contentOf(size, int(files.size()));
        host.clock.start();
        return host;
    }
    QString url(const QString &path) const { return server.url(path.mid(1)); }

    int count(const QByteArray &what, const QByteArray &method = "GET") const
    {
        return int(std::count_if(server.requests().begin(), server.requests().end(), [&](const RecordedRequest &r) {
            return r.target.contains(what) && r.method == method;
        }));
    }

    FakeHttpServer server;
    QHash<QString, CannedReply> byDevice;
    QHash<QString, CannedReply> byPhone;
    std::map<QString, download_fixture::FileHost> files;
    // Content-Disposition sent with every answer for a path, the name look-up's HEAD included.
    QHash<QString, QByteArray> dispositions;
};

// One OrderLookup against the shop, as the page makes it, with a clock that only the test moves.
struct LookupUnderTest
{
    explicit LookupUnderTest(OrderShop &shop, QString deviceId = kDeviceId,
                             std::chrono::milliseconds listTimeout = std::chrono::milliseconds(1500))
        : deviceId(std::move(deviceId))
    {
        ShopTimeouts timeouts;
        timeouts.orderList = listTimeout;
        OrderLookupTiming timing;
        timing.clock = [this] { return now; };
        timing.download = download_fixture::fastTiming();
        lookup = std::make_unique<OrderLookup>(view, shop.server.url(), timeouts, [this] { return this->deviceId; },
                                               timing);
        view.nextFolder = folder.path();
    }

    OrderDownloads &downloads() { return lookup->downloads(); }
    QString inFolder(const QString &name) const { return QDir::toNativeSeparators(QDir(folder.path()).filePath(name)); }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (const auto &toast : view.toasts)
            texts.append(toast.text);
        return texts;
    }

    FakeHomeView view;
    QTemporaryDir folder;
    QString deviceId;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::unique_ptr<OrderLookup> lookup;
};
