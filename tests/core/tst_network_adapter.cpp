#include "core/device/network_adapter.h"

#include <QTest>
#include <QtEndian>

using namespace network_adapter;

namespace {

struct Record
{
    quint32 type;
    QByteArray address;   // AddressLength is its size
};

// Lays records out the way the adapter list does: one buffer, each record pointing at the next by
// absolute address. `order` lists the slot of each record in the chain, so links can point anywhere.
QByteArray layOut(const QList<Record> &records, const QList<int> &order)
{
    QByteArray buffer(kRecordSize * records.size(), '\0');
    const quintptr base = reinterpret_cast<quintptr>(buffer.data());
    for (int i = 0; i < order.size(); ++i) {
        char *record = buffer.data() + kRecordSize * order[i];
        const Record &r = records[i];
        const quint64 next = i + 1 < order.size() ? base + kRecordSize * order[i + 1] : 0;
        qToLittleEndian<quint64>(next, record + kNextOffset);
        qToLittleEndian<quint32>(quint32(r.address.size()), record + kAddressLengthOffset);
        memcpy(record + kAddressOffset, r.address.constData(), std::min<qsizetype>(r.address.size(), kAddressCapacity));
        qToLittleEndian<quint32>(r.type, record + kTypeOffset);
    }
    return buffer;
}

const QByteArray kWifi = QByteArray::fromHex("0a1b2c3d4e5f");
const QByteArray kEthernet = QByteArray::fromHex("a0b1c2d3e4f5");
const QByteArray kZero(6, '\0');

} // namespace

class NetworkAdapterTest : public QObject
{
    Q_OBJECT
private slots:
    void walksChainOfThree();
    void damagedLinksEndTheWalk_data();
    void damagedLinksEndTheWalk();
    void selection_data();
    void selection();
};

void NetworkAdapterTest::walksChainOfThree()
{
    const QList<Record> records{{24, kEthernet}, {6, kZero}, {71, kWifi}};
    const QByteArray buffer = layOut(records, {0, 1, 2});
    const QList<NetworkAdapter> chain = parseAdapterInfoChain(buffer, reinterpret_cast<quintptr>(buffer.constData()));
    QCOMPARE(chain, (QList<NetworkAdapter>{{24, kEthernet}, {6, kZero}, {71, kWifi}}));
    // Loop-back first, an all-zero Ethernet second: the wireless card is the one.
    QCOMPARE(firstQualifyingAddress(chain), std::optional<QString>("0A:1B:2C:3D:4E:5F"));
}

void NetworkAdapterTest::damagedLinksEndTheWalk_data()
{
    QTest::addColumn<quint64>("nextOffset");   // relative to the buffer; the first record's link
    QTest::addColumn<int>("expected");
    QTest::newRow("past the end") << quint64(kRecordSize * 50) << 1;
    QTest::newRow("onto itself") << quint64(0) << 1;
    QTest::newRow("truncated record") << quint64(kRecordSize * 2 - 100) << 1;
    // Records never overlap: a link into the record just read is as damaged as one onto itself.
    QTest::newRow("one byte further") << quint64(1) << 1;
    QTest::newRow("one byte short of a record") << quint64(kRecordSize - 1) << 1;
    QTest::newRow("well formed") << quint64(kRecordSize) << 2;
}

void NetworkAdapterTest::damagedLinksEndTheWalk()
{
    QFETCH(quint64, nextOffset);
    QFETCH(int, expected);
    QByteArray buffer = layOut({{6, kEthernet}, {71, kWifi}}, {0, 1});
    const quintptr base = reinterpret_cast<quintptr>(buffer.data());
    qToLittleEndian<quint64>(base + nextOffset, buffer.data() + kNextOffset);
    QCOMPARE(parseAdapterInfoChain(buffer, base).size(), expected);
}

void NetworkAdapterTest::selection_data()
{
    QTest::addColumn<QList<NetworkAdapter>>("adapters");
    QTest::addColumn<QString>("expected");   // "" = none

    QTest::newRow("none") << QList<NetworkAdapter>{} << "";
    QTest::newRow("virtual and loop-back only") << QList<NetworkAdapter>{{24, kEthernet}, {53, kWifi}, {0, kWifi}} << "";
    QTest::newRow("zero address skipped") << QList<NetworkAdapter>{{6, kZero}, {71, kWifi}} << "0A:1B:2C:3D:4E:5F";
    QTest::newRow("first qualifying wins") << QList<NetworkAdapter>{{71, kWifi}, {6, kEthernet}} << "0A:1B:2C:3D:4E:5F";
    QTest::newRow("eight-byte address skipped")
        << QList<NetworkAdapter>{{6, kEthernet + QByteArray(2, '\1')}, {6, kEthernet}} << "A0:B1:C2:D3:E4:F5";
    QTest::newRow("short address skipped") << QList<NetworkAdapter>{{6, kEthernet.left(4)}} << "";
}

void NetworkAdapterTest::selection()
{
    QFETCH(QList<NetworkAdapter>, adapters);
    QFETCH(QString, expected);
    QCOMPARE(firstQualifyingAddress(adapters).value_or(QString()), expected);
}

QTEST_APPLESS_MAIN(NetworkAdapterTest)
#include "tst_network_adapter.moc"
