// The chat's picture view with real widgets against a real HTTP server on loopback. The cache is the
// program's one, so every case fetches from paths of its own.
#include "core/chat/network_image_cache.h"
#include "core/download_fixture.h"
#include "core/fake_http_server.h"
#include "gui/chat/cs_network_image.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using State = CsNetworkImage::State;
using Fit = CsNetworkImage::Fit;

// Lets these types travel in a QVariant, which addColumn() and QFETCH need for the data tables
// below.
Q_DECLARE_METATYPE(CannedReply)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// PNG is lossless, so these exact colours can be compared again after a trip through the server
// and the decoder.
const QColor kLeft(0xE5, 0x39, 0x35);
const QColor kRight(0x1E, 0x88, 0xE5);

// Left half red, right half blue: where a crop or a fit puts the picture shows in its pixels.
QByteArray halves(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), kLeft);
    // The right part takes whatever the left one leaves, so an odd width has no unpainted column:
    // 5 is split into 2 and 3.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), kRight);
    // The painter must let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pixels no encoder can shrink: the PNG is larger than what is decoded on the calling thread.
QByteArray noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed gives the same picture in every run.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        // An RGB32 pixel is one 32-bit word with a top byte of 0xFF, so the random bits are kept
        // only in the three colour bytes.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

CannedReply picture(const QByteArray &bytes, std::chrono::milliseconds delay = 0ms)
{
    CannedReply reply = CannedReply::withContentType("image/png", bytes);
    reply.delay = delay;
    return reply;
}

// A label counts as visible only while its view is shown, so the caller has to call show() first.
bool showsFailedText(const CsNetworkImage &view)
{
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text() == CsNetworkImage::kFailedText && label->isVisible())
            return true;
    }
    return false;
}

QColor pixelAt(QWidget &view, QPoint at)
{
    return view.grab().toImage().pixelColor(at);
}

} // namespace

class CsNetworkImageTest : public QObject
{
    Q_OBJECT
private slots:
    void twoViewsOfOneAddressMakeOneRequest();
    void failedBox_data();
    void failedBox();
    void newAddressLoadsAgain();
    void viewGoneWhileLoading();
    void fits_data();
    void fits();
    void decodedAtTheSizeShown_data();
    void decodedAtTheSizeShown();
};

void CsNetworkImageTest::twoViewsOfOneAddressMakeOneRequest()
{
    FakeHttpServer server;
    // The delay keeps the first request in flight while the second view is made, so the two really
    // overlap.
    server.enqueue(picture(halves({300, 150}), 300ms));
    const QString url = server.url(QStringLiteral("shared/one.png"));

    CsNetworkImage first(url, std::nullopt, Fit::Contain);
    first.show();
    QCOMPARE(first.state(), State::Loading);
    QCOMPARE(first.sizeHint(), QSize(CsNetworkImage::kBoxWidth, CsNetworkImage::kBoxHeight));
    // This view is never shown and still has to load: loading does not wait for show(). With no
    // picture yet its hint has the given width and the placeholder's height.
    CsNetworkImage second(url, 100, Fit::Cover);
    QCOMPARE(second.sizeHint(), QSize(100, CsNetworkImage::kBoxHeight));

    QTRY_COMPARE(first.state(), State::Loaded);
    QTRY_COMPARE(second.state(), State::Loaded);
    QCOMPARE(first.pixmap().size(), QSize(300, 150));
    QCOMPARE(first.sizeHint(), QSize(300, 150));   // its natural size
    QCOMPARE(second.sizeHint(), QSize(100, 50));   // the given width, the picture's proportions

    // A bubble made later shows the picture at once, without asking the server.
    CsNetworkImage later(url, 100, Fit::Cover);
    // Compared without a retry and with no events run since the constructor, so the picture must
    // come straight from the cache.
    QCOMPARE(later.state(), State::Loaded);
    QCOMPARE(later.imageBytes(), first.imageBytes());
    QCOMPARE(server.requests().size(), 1);
}

// One failure is told by the status, the other only by trying to decode the body; the view must
// end in the same state for both.
void CsNetworkImageTest::failedBox_data()
{
    QTest::addColumn<CannedReply>("reply");
    QTest::newRow("404") << CannedReply::withContentType("text/html", "<h1>Not Found</h1>", 404);
    QTest::newRow("200 that is no picture") << CannedReply::withContentType("text/html", "<h1>Hello</h1>");
}

void CsNetworkImageTest::failedBox()
{
    QFETCH(CannedReply, reply);
    FakeHttpServer server;
    server.enqueue(reply);
    // Captures the log while the view loads; the last check demands that neither failure wrote a
    // line.
    download_fixture::LogCapture log;
    // Row names contain spaces. In hex they fit into a path and still differ from row to row, so
    // no row meets an address another has already used.
    const QString tag = QString::fromLatin1(QByteArray(QTest::currentDataTag()).toHex());
    CsNetworkImage view(server.url(QStringLiteral("failed/%1.png").arg(tag)), 100, Fit::Cover);
    view.show();
    QTRY_COMPARE(view.state(), State::Failed);
    QVERIFY(showsFailedText(view));
    QCOMPARE(view.size(), QSize(100, CsNetworkImage::kBoxHeight));
    QVERIFY(view.pixmap().isNull());
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
}

void CsNetworkImageTest::newAddressLoadsAgain()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &request) {
        // The shape follows the requested path, so the pixmap's size tells which address was
        // loaded.
        return picture(halves(request.target.endsWith("wide.png") ? QSize(200, 100) : QSize(50, 100)), 100ms);
    });
    CsNetworkImage view(server.url(QStringLiteral("again/wide.png")), std::nullopt, Fit::Contain);
    QSignalSpy loaded(&view, &CsNetworkImage::loaded);
    QTRY_COMPARE(view.state(), State::Loaded);
    QCOMPARE(view.pixmap().size(), QSize(200, 100));

    view.setUrl(server.url(QStringLiteral("again/tall.png")));
    // The old picture must go at once; otherwise the view would show it under the new address
    // until the answer came.
    QCOMPARE(view.state(), State::Loading);
    QVERIFY(view.pixmap().isNull());
    QTRY_COMPARE(view.state(), State::Loaded);
    QCOMPARE(view.pixmap().size(), QSize(50, 100));
    QCOMPARE(loaded.size(), 2);

    view.setUrl(server.url(QStringLiteral("again/tall.png")));   // the same address again: nothing to do
    QCOMPARE(view.state(), State::Loaded);
    // One request for each address. Setting the same one again neither asks the server nor leaves
    // Loaded.
    QCOMPARE(server.requests().size(), 2);
}

// The view is gone before its picture came: nothing of it is touched, and the picture still lands in
// the cache for the next one.
void CsNetworkImageTest::viewGoneWhileLoading()
{
    FakeHttpServer server;
    server.enqueue(picture(halves({40, 40}), 200ms));
    const QString url = server.url(QStringLiteral("gone/x.png"));
    auto view = std::make_unique<CsNetworkImage>(url, 100, Fit::Cover);
    // Waits for the request to reach the server, so the view is destroyed between asking and the
    // answer 200 ms later.
    QTRY_COMPARE(server.requests().size(), 1);
    view.reset();
    QTRY_VERIFY(NetworkImageCache::shared().cached(url).has_value());
    CsNetworkImage next(url, 100, Fit::Cover);
    QCOMPARE(next.state(), State::Loaded);
}

void CsNetworkImageTest::fits_data()
{
    QTest::addColumn<Fit>("fit");
    QTest::addColumn<bool>("topFilled");
    QTest::newRow("cover crops to fill") << Fit::Cover << true;
    QTest::newRow("contain keeps it whole") << Fit::Contain << false;
}

// A 200×100 picture in a 100×100 box: cover fills the box with its middle, contain shows all of it
// 100×50 in the box's middle band.
void CsNetworkImageTest::fits()
{
    // The fit's number goes into the address, so the second row fetches its own picture.
    QFETCH(Fit, fit);
    QFETCH(bool, topFilled);
    FakeHttpServer server;
    server.enqueue(picture(halves({200, 100})));
    CsNetworkImage view(server.url(QStringLiteral("fit/%1.png").arg(int(fit))), 100, fit);
    // The hint for this picture would be 100 by 50, where both fits look the same; the square box
    // makes them differ.
    view.setFixedSize(100, 100);
    view.show();
    QTRY_COMPARE(view.state(), State::Loaded);
    // Both fits put the colour border at x = 50: cover shows the picture's columns 50 to 150,
    // split at 100, and contain halves the whole width. Points 25 pixels away from it are clear of
    // any blending.
    QCOMPARE(pixelAt(view, {25, 50}), kLeft);
    QCOMPARE(pixelAt(view, {75, 50}), kRight);
    // Contain fills only the rows from 25 to 75, so the point at y = 5 is red only when the
    // picture is cropped to fill.
    QCOMPARE(pixelAt(view, {10, 5}) == kLeft, topFilled);
}

void CsNetworkImageTest::decodedAtTheSizeShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<int>>("width");
    QTest::addColumn<QSize>("kept");
    QTest::addColumn<QSize>("hint");
    const QByteArray wide = halves({2000, 1000});
    QTest::newRow("bubble") << wide << std::optional<int>(100) << QSize(100, 50) << QSize(100, 50);
    // 1001 × 100 / 3000 is 33.4 and gives 33; the next row's 800 × 100 / 1200 is 66.7 and gives
    // 67. Heights are rounded to the nearest pixel, not cut off.
    QTest::newRow("bubble, odd proportions") << halves({3000, 1001}) << std::optional<int>(100) << QSize(100, 33)
                                             << QSize(100, 33);
    QTest::newRow("bubble, decoded on a worker") << noise({1200, 800}) << std::optional<int>(100) << QSize(100, 67)
                                                 << QSize(100, 67);
    // The one row where the two sizes differ: the pixmap stays at its own 60 by 30, while the hint
    // asks for the bubble's width, 100 by 50.
    QTest::newRow("bubble, smaller picture not enlarged") << halves({60, 30}) << std::optional<int>(100)
                                                          << QSize(60, 30) << QSize(100, 50);
    QTest::newRow("no width: its own size") << wide << std::optional<int>() << QSize(2000, 1000) << QSize(2000, 1000);
}

// A bubble keeps the picture as large as it shows it, not at the size it was sent in.
void CsNetworkImageTest::decodedAtTheSizeShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<int>, width);
    QFETCH(QSize, kept);
    QFETCH(QSize, hint);
    FakeHttpServer server;
    server.enqueue(picture(bytes));
    const QString tag = QString::fromLatin1(QByteArray(QTest::currentDataTag()).toHex());
    CsNetworkImage view(server.url(QStringLiteral("sized/%1.png").arg(tag)), width, Fit::Cover);
    // The large pictures take time to send and decode, so the wait is longer than QTRY's usual
    // five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(view.state(), State::Loaded, 10000);
    QCOMPARE(view.pixmap().size(), kept);
    QCOMPARE(view.sizeHint(), hint);
}

QTEST_MAIN(CsNetworkImageTest)
#include "tst_cs_network_image.moc"
