/*
 * Builds clipboard bitmap blocks byte by byte and checks how dib_to_bmp turns them into BMP files.
 * The helper dib() lays out header, tables and pixels. The tests then ask pixelOffset() where the
 * pixels start, give wrap() damaged blocks, compare the wrapped bytes one by one and let Qt's BMP
 * reader decode the result. The tests share no state, so they can run in any order.
 */
#include "core/clipboard/dib_to_bmp.h"

#include <QImage>
#include <QTest>

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Low byte first, as the format wants, whatever the host's byte order: 40 becomes 28 00 00 00 in
// hex.
void putU32(Bytes &bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(std::uint8_t(value >> (8 * i)));
}

void putU16(Bytes &bytes, std::uint16_t value)
{
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

// A clipboard block: a 40-byte info header, then `extra` (masks, colour table) and `pixels`.
Bytes dib(int width, int height, std::uint16_t bitCount, std::uint32_t compression, std::uint32_t coloursUsed,
          const Bytes &extra, const Bytes &pixels)
{
    Bytes block;
    putU32(block, 40);
    putU32(block, std::uint32_t(width));
    // A positive height means the bottom row is stored first; picturesDecode() relies on that.
    putU32(block, std::uint32_t(height));
    putU16(block, 1);
    putU16(block, bitCount);
    putU32(block, compression);
    putU32(block, std::uint32_t(pixels.size()));
    putU32(block, 2835);
    putU32(block, 2835);
    putU32(block, coloursUsed);
    putU32(block, 0);
    block.insert(block.end(), extra.begin(), extra.end());
    block.insert(block.end(), pixels.begin(), pixels.end());
    return block;
}

QImage decoded(const dib_to_bmp::Result &result)
{
    return QImage::fromData(QByteArrayView(result.bytes.data(), qsizetype(result.bytes.size())), "BMP");
}

} // namespace

class DibToBmpTest : public QObject
{
    Q_OBJECT
private slots:
    void offsets_data();
    void offsets();
    void refusals_data();
    void refusals();
    void header();
    void picturesDecode();
};

// The offset counts from the start of the file: 14 bytes of file header, 40 of info header, then
// the extra bytes. 256 colours of four bytes give 54 + 1024 = 1078; three masks give 54 + 12 = 66.
void DibToBmpTest::offsets_data()
{
    QTest::addColumn<int>("bitCount");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("coloursUsed");
    QTest::addColumn<int>("extraBytes");
    QTest::addColumn<int>("offset");
    QTest::newRow("24-bit screenshot") << 24 << 0 << 0 << 0 << 54;
    QTest::newRow("8-bit, all 256 colours") << 8 << 0 << 0 << 1024 << 1078;
    QTest::newRow("8-bit, 16 colours used") << 8 << 0 << 16 << 64 << 118;
    QTest::newRow("4-bit, all 16 colours") << 4 << 0 << 0 << 64 << 118;
    QTest::newRow("32-bit with three masks") << 32 << 3 << 0 << 12 << 66;
    QTest::newRow("16-bit with three masks") << 16 << 3 << 0 << 12 << 66;
    QTest::newRow("32-bit with four masks") << 32 << 6 << 0 << 16 << 70;
    // No table follows here; counting 7 × 4 bytes for one would give 82.
    QTest::newRow("32-bit, colours used ignored") << 32 << 0 << 7 << 0 << 54;
}

void DibToBmpTest::offsets()
{
    QFETCH(int, bitCount);
    QFETCH(int, compression);
    QFETCH(int, coloursUsed);
    QFETCH(int, extraBytes);
    QFETCH(int, offset);
    // One pixel fits in four bytes at every depth tested, since rows are padded to a multiple of
    // four.
    const Bytes block = dib(1, 1, std::uint16_t(bitCount), std::uint32_t(compression), std::uint32_t(coloursUsed),
                            Bytes(std::size_t(extraBytes), 0), Bytes(4, 0));
    const dib_to_bmp::Offset found = dib_to_bmp::pixelOffset(block.data(), block.size());
    QVERIFY2(found.error.empty(), found.error.c_str());
    QCOMPARE(int(found.value), offset);
}

void DibToBmpTest::refusals_data()
{
    QTest::addColumn<QByteArray>("block");
    // A block of 40 + 1024 + 4 = 1068 bytes that most rows below cut short or alter.
    const Bytes whole = dib(1, 1, 8, 0, 0, Bytes(1024, 0), Bytes(4, 0));
    const auto bytes = [](const Bytes &b, std::size_t n) { return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(n)); };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("shorter than the header") << bytes(whole, 39);
    QTest::newRow("colour table cut off") << bytes(whole, 40 + 1000);
    Bytes headerTooLarge = whole;
    // The size field now reads 65535, far more than the 1068 bytes present.
    headerTooLarge[0] = 0xff;
    headerTooLarge[1] = 0xff;
    QTest::newRow("header larger than the block") << bytes(headerTooLarge, headerTooLarge.size());
    Bytes headerTooSmall = whole;
    // Twelve bytes would end before the bit count, which sits at bytes 14 and 15.
    headerTooSmall[0] = 12;
    QTest::newRow("header too small for its fields") << bytes(headerTooSmall, headerTooSmall.size());
    // Times four, this count wraps to 0xfffffffc in 32 bits, so a careless sum would give a small,
    // plausible offset.
    const Bytes hugeTable = dib(1, 1, 8, 0, 0xffffffffu, {}, Bytes(4, 0));
    QTest::newRow("colours used beyond all reason") << bytes(hugeTable, hugeTable.size());
    const Bytes masksMissing = dib(1, 1, 32, 3, 0, Bytes(4, 0), {});
    QTest::newRow("masks announced, not there") << bytes(masksMissing, masksMissing.size());
}

void DibToBmpTest::refusals()
{
    QFETCH(QByteArray, block);
    // For the empty row this pointer is not null; the case tested is a length of zero.
    const auto *data = reinterpret_cast<const std::uint8_t *>(block.constData());
    const dib_to_bmp::Result result = dib_to_bmp::wrap(data, std::size_t(block.size()));
    QVERIFY(!result.ok());
    QVERIFY(!result.error.empty());
    QVERIFY(result.bytes.empty());
}

void DibToBmpTest::header()
{
    // Two 24-bit pixels take six bytes, padded to eight. The block is 48 bytes and the file 62, so
    // the size fits in the first byte of its field.
    const Bytes block = dib(2, 1, 24, 0, 0, {}, Bytes(8, 0x5a));
    const dib_to_bmp::Result result = dib_to_bmp::wrap(block.data(), block.size());
    QVERIFY(result.ok());
    QCOMPARE(result.bytes.size(), block.size() + 14);
    const Bytes expected{'B', 'M', std::uint8_t(block.size() + 14), 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    QVERIFY(std::equal(expected.begin(), expected.end(), result.bytes.begin()));
    QVERIFY(std::equal(block.begin(), block.end(), result.bytes.begin() + 14));
}

// The decoder sees the pixels where they are: a wrong offset shifts and tints the picture.
void DibToBmpTest::picturesDecode()
{
    // 2 × 2, bottom row first. 24-bit rows are padded to four bytes.
    const Bytes bgr{0, 0, 255, 0, 255, 0, 0, 0,     // red, green
                    255, 0, 0, 255, 255, 255, 0, 0};  // blue, white
    const Bytes plainBlock = dib(2, 2, 24, 0, 0, {}, bgr);
    const QImage plain = decoded(dib_to_bmp::wrap(plainBlock.data(), plainBlock.size()));
    // An image that could not be read has size 0 × 0 and stops the test here.
    QCOMPARE(plain.size(), QSize(2, 2));
    QCOMPARE(plain.pixelColor(0, 1), QColor(Qt::red));
    QCOMPARE(plain.pixelColor(1, 1), QColor(Qt::green));
    QCOMPARE(plain.pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(plain.pixelColor(1, 0), QColor(Qt::white));

    Bytes masks;
    putU32(masks, 0x00ff0000);
    putU32(masks, 0x0000ff00);
    putU32(masks, 0x000000ff);
    Bytes pixels;
    for (std::uint32_t pixel : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0x00ffffffu})
        putU32(pixels, pixel);
    // Read from byte 54 instead of 66, the masks themselves would pass for red, green and blue;
    // only the last pixel would differ, red in place of white.
    const Bytes fields = dib(2, 2, 32, 3, 0, masks, pixels);
    const QImage masked = decoded(dib_to_bmp::wrap(fields.data(), fields.size()));
    QCOMPARE(masked.size(), QSize(2, 2));
    // rgb() reports full opacity, so the zero top byte of each pixel cannot affect the comparison.
    QCOMPARE(masked.pixelColor(0, 1).rgb(), QColor(Qt::red).rgb());
    QCOMPARE(masked.pixelColor(1, 1).rgb(), QColor(Qt::green).rgb());
    QCOMPARE(masked.pixelColor(0, 0).rgb(), QColor(Qt::blue).rgb());
    QCOMPARE(masked.pixelColor(1, 0).rgb(), QColor(Qt::white).rgb());
}

QTEST_GUILESS_MAIN(DibToBmpTest)
#include "tst_dib_to_bmp.moc"
