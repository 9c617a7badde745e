/*
 * Checks how the page's state settles on a device id at start and what it leaves in the cache
 * file. Each row prepares a fake platform, starts a MyHomePageState on it and compares the id, the
 * cache content and the number of lookups made. The rows pin down an order of sources: the cached
 * id, then an adapter's address, then the installation id with REG: in front, each asked only when
 * the one before gave nothing. The platform must be prepared before the state starts, since the id
 * is read right after initState().
 */
#include "home_fakes.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QByteArray kEthernet = QByteArray::fromHex("a0b1c2d3e4f5");
const QByteArray kWifi = QByteArray::fromHex("0a1b2c3d4e5f");

// Returns the same "<missing>" marker that the rows use, so an absent cache differs from a blank
// one.
QByteArray cacheContent(const FakePlatform &platform)
{
    QFile file(QDir(platform.documents).filePath("device_id_cache.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class DeviceIdentityTest : public QObject
{
    Q_OBJECT
private slots:
    void sources_data();
    void sources();
};

void DeviceIdentityTest::sources_data()
{
    QTest::addColumn<QByteArray>("cache");   // "<missing>" = no file
    QTest::addColumn<QList<NetworkAdapter>>("adapters");
    QTest::addColumn<QString>("adapterError");
    QTest::addColumn<QString>("machineId");
    QTest::addColumn<QString>("installationError");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("cacheAfter");
    QTest::addColumn<int>("adapterLookups");
    QTest::addColumn<int>("installationLookups");
    QTest::addColumn<QString>("log");

    const QList<NetworkAdapter> real{{6, kEthernet}};
    // The id is trimmed for use, but the file keeps its spaces and line break: a cache that was
    // read is not written back.
    QTest::newRow("cache present: no lookup at all")
        << QByteArray(" REG:cached-id \n") << real << "" << "m" << "" << "REG:cached-id" << QByteArray(" REG:cached-id \n")
        << 0 << 0 << "设备ID(读取永久缓存): REG:cached-id";
    QTest::newRow("no cache: adapter, then cached")
        << QByteArray("<missing>") << real << "" << "m" << "" << "A0:B1:C2:D3:E4:F5" << QByteArray("A0:B1:C2:D3:E4:F5")
        << 1 << 0 << "设备ID(原生MAC): A0:B1:C2:D3:E4:F5";
    QTest::newRow("blank cache: looked up and written")
        << QByteArray("  \n") << real << "" << "m" << "" << "A0:B1:C2:D3:E4:F5" << QByteArray("A0:B1:C2:D3:E4:F5")
        << 1 << 0 << "设备ID(原生MAC): A0:B1:C2:D3:E4:F5";
    // The first adapter has the same type as the one accepted above, so it is the all-zero address
    // that makes the search move on.
    QTest::newRow("zero address skipped")
        << QByteArray("<missing>") << QList<NetworkAdapter>{{6, QByteArray(6, '\0')}, {71, kWifi}} << "" << "" << ""
        << "0A:1B:2C:3D:4E:5F" << QByteArray("0A:1B:2C:3D:4E:5F") << 1 << 0 << "设备ID(原生MAC): 0A:1B:2C:3D:4E:5F";
    // Both addresses would be usable; the adapter types rule them out. The installation id is
    // trimmed before it is cached.
    QTest::newRow("only virtual adapters: installation id")
        << QByteArray("<missing>") << QList<NetworkAdapter>{{24, kEthernet}, {53, kWifi}} << "" << " 4c4c4544-0042 \n"
        << "" << "REG:4c4c4544-0042" << QByteArray("REG:4c4c4544-0042") << 1 << 1 << "设备ID(原生注册表): REG:4c4c4544-0042";
    // The error outweighs the adapter in the list, and the failed lookup still counts as one.
    QTest::newRow("adapter lookup fails: installation id")
        << QByteArray("<missing>") << real << "no adapter list" << "abc" << "" << "REG:abc" << QByteArray("REG:abc") << 1
        << 1 << "原生API获取MAC地址失败: no adapter list";
    // A blank installation id counts as none. Leaving no file behind means that the next start
    // searches again.
    QTest::newRow("nothing found: empty, nothing cached")
        << QByteArray("<missing>") << QList<NetworkAdapter>{} << "" << "   " << "" << "" << QByteArray("<missing>") << 1 << 1
        << "获取设备ID失败: 所有方案均未成功";
    QTest::newRow("installation id unreadable")
        << QByteArray("<missing>") << QList<NetworkAdapter>{} << "" << "" << "denied" << "" << QByteArray("<missing>") << 1
        << 1 << "读取原生注册表MachineGuid失败: denied";
}

void DeviceIdentityTest::sources()
{
    QFETCH(QByteArray, cache);
    QFETCH(QString, log);
    FakeHomeView view;
    FakePlatform platform;
    QFETCH(QList<NetworkAdapter>, adapters);
    platform.adapters = adapters;
    QFETCH(QString, adapterError);
    platform.adapterError = adapterError;
    QFETCH(QString, machineId);
    platform.machineId = machineId;
    QFETCH(QString, installationError);
    platform.installationError = installationError;
    if (cache != "<missing>") {
        QFile file(QDir(platform.documents).filePath("device_id_cache.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cache);
    }

    MyHomePageState state(view, platform, offlineSettings());
    // The text must match exactly and be announced before initState(), or the test fails.
    QTest::ignoreMessage(QtDebugMsg, log.toUtf8().constData());
    state.initState();
    QTEST(state.deviceId(), "expected");
    QTEST(cacheContent(platform), "cacheAfter");
    QTEST(platform.adapterLookups, "adapterLookups");
    QTEST(platform.installationLookups, "installationLookups");
}

QTEST_GUILESS_MAIN(DeviceIdentityTest)
#include "tst_device_identity.moc"
