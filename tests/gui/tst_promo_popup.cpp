// "软件售后": the promotional popup with real widgets against a real HTTP server on loopback.
#include "core/async_test_support.h"
#include "core/fake_http_server.h"
#include "gui/home/promo_popup.h"
#include "gui/widgets/modal_overlay.h"
#include "pages/home_fakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using State = PromoPopup::State;

namespace {

// The image is written through an in-memory device, so the bytes are what a real file of that
// format would hold, signature included.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A single colour compresses to a small body even at large sizes, so these pictures stay far below
// the byte limits used here.
QByteArray plainPicture(QSize size, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x1976d2));
    return encoded(image, format);
}

// Noise does not compress: a body of about three bytes a pixel.
QByteArray noisyPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so the body always falls on the same side
    // of a size limit.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 keeps each pixel as one 32-bit word with 0xff in the top byte, so a line
        // can be filled as quint32 values as long as that byte is set.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return encoded(image, "PNG");
}

// The text must match a label in full, and isVisible() also needs every parent of the label to be
// shown, so a label on a hidden part of the popup does not count.
bool showsText(const QWidget *popup, const QString &text)
{
    for (const QLabel *label : popup->findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisible())
            return true;
    }
    return false;
}

// The content type says PNG whatever the bytes are. The BMP row relies on this: only the body
// tells that the format is wrong.
CannedReply picture(const QByteArray &bytes, std::chrono::milliseconds delay = 0ms)
{
    CannedReply reply = CannedReply::withContentType("image/png", bytes);
    reply.delay = delay;
    return reply;
}

} // namespace

// Each data row gets its own page and server from init(), so request counts start at zero. _open()
// puts the popup on the page and remembers its overlay; the tests then watch the popup's state and
// what the server recorded.
class PromoPopupTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void spinnerThenPicture_data();
    void spinnerThenPicture();
    void failureLook_data();
    void failureLook();
    void refusedAddressIsNeverFetched_data();
    void refusedAddressIsNeverFetched();
    void onlyTheCrossCloses();
    void closingWhileLoadingEndsTheDownload();

private:
    PromoPopup *_open(const QString &url, PromoLimits limits = {});

    std::unique_ptr<QWidget> _page;
    std::unique_ptr<FakeHttpServer> _server;
    // Does not own the overlay. It turns null when the overlay is deleted, which is how the
    // closing tests see that the popup is really gone.
    QPointer<ModalOverlay> _overlay;
};

void PromoPopupTest::init()
{
    _page = std::make_unique<QWidget>();
    _page->resize(1050, 641);
    _page->show();
    // Child widgets count as visible only inside a shown window, so the page has to be up before
    // any popup is checked.
    QVERIFY(QTest::qWaitForWindowExposed(_page.get()));
    _server = std::make_unique<FakeHttpServer>();
}

void PromoPopupTest::cleanup()
{
    // The page goes first, so whatever still hangs on it is destroyed while the server is alive.
    _page.reset();
    _server.reset();
}

// The card of the returned overlay is the popup itself; the cast would give null for any other
// kind of card.
PromoPopup *PromoPopupTest::_open(const QString &url, PromoLimits limits)
{
    _overlay = PromoPopup::open(_page.get(), url, limits);
    return qobject_cast<PromoPopup *>(_overlay->card());
}

void PromoPopupTest::spinnerThenPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The body size in bytes handed to workerDecodeAbove. The noisy picture has 200,000 pixels,
    // about 600,000 bytes, well over its 64 KiB; the plain ones stay under 512 KiB.
    QTest::addColumn<qint64>("workerAbove");
    QTest::addColumn<QSize>("shown");
    // The page is 1050 × 641; a picture keeps 40 px of it free on every side.
    QTest::newRow("small picture as it is") << plainPicture({400, 250}) << qint64(512 * 1024) << QSize(400, 250);
    // 1050 - 2 × 40 leaves 970 px of width, so 1940 × 500 is halved to 970 × 250.
    QTest::newRow("wide picture fitted to the page") << plainPicture({1940, 500}) << qint64(512 * 1024)
                                                     << QSize(970, 250);
    // 641 - 2 × 40 leaves 561 px of height, so 300 × 1122 is halved to 150 × 561.
    QTest::newRow("tall picture fitted to the page") << plainPicture({300, 1122}) << qint64(512 * 1024)
                                                     << QSize(150, 561);
    QTest::newRow("big body decoded on a worker") << noisyPicture({500, 400}) << qint64(64 * 1024) << QSize(500, 400);
}

void PromoPopupTest::spinnerThenPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, workerAbove);
    QFETCH(QSize, shown);
    // The delay holds the popup in Loading while the spinner look is checked below.
    _server->enqueue(picture(bytes, 300ms));
    PromoLimits limits;
    limits.workerDecodeAbove = workerAbove;
    PromoPopup *popup = _open(_server->url("promo.png"), limits);

    // Compared without waiting: the popup must already be loading when open() returns.
    QCOMPARE(popup->state(), State::Loading);
    QVERIFY(showsText(popup, "图片加载中..."));
    QCOMPARE(popup->size(), QSize(300, 300));
    const QRect cross = popup->closeButton()->geometry();
    QVERIFY(popup->closeButton()->isVisible());
    QCOMPARE(cross.top(), 16);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: in a 300 px popup
    // a cross ending at column 283 leaves 299 - 283 = 16 free.
    QCOMPARE(popup->width() - 1 - cross.right(), 16);

    QTRY_COMPARE(popup->state(), State::Picture);
    QCOMPARE(popup->pictureSize(), shown);
    QCOMPARE(popup->size(), shown);
    QVERIFY(!showsText(popup, "图片加载中..."));
    // Integer centres may differ by one: 250 px centred in 641 starts at 195 and has its centre at
    // 319, against 320 for the whole height.
    QVERIFY((popup->geometry().center() - _overlay->rect().center()).manhattanLength() <= 1);
    QCOMPARE(_server->requests().size(), 1);
    QCOMPARE(_server->requests()[0].target, QByteArray("/promo.png"));
    // The zoom ends with the real panel showing, not its picture.
    QTRY_VERIFY(!popup->graphicsEffect());
}

// Every row must end in the same failure look. An empty path stands for an address where nobody
// listens; its reply is never queued.
void PromoPopupTest::failureLook_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<PromoLimits>("limits");

    const PromoLimits usual;
    PromoLimits smallCap;
    // 100 × 100 pixels of noise make about 30,000 bytes, roughly three times this cap of 10,240.
    smallCap.maxBytes = 10 * 1024;
    PromoLimits narrow;
    // The picture for this limit is 1001 px wide, one more than allowed, while its 10 px height is
    // fine: one side is enough to fail.
    narrow.maxSide = 1000;
    PromoLimits impatient;
    impatient.deadline = 300ms;
    QTest::newRow("server unreachable") << "" << CannedReply() << usual;
    QTest::newRow("server error") << "promo.png" << CannedReply::withContentType("text/html", "<h1>404</h1>", 404) << usual;
    QTest::newRow("not a picture") << "promo.png" << CannedReply::withContentType("image/png", "<html></html>") << usual;
    QTest::newRow("a format the picture is not published in")
        << "promo.png" << picture(plainPicture({40, 40}, "BMP")) << usual;
    QTest::newRow("body over the cap") << "promo.png" << picture(noisyPicture({100, 100})) << smallCap;
    QTest::newRow("larger than allowed a side") << "promo.png" << picture(plainPicture({1001, 10})) << narrow;
    QTest::newRow("no answer within the deadline") << "promo.png" << CannedReply::stall() << impatient;
}

void PromoPopupTest::failureLook()
{
    QFETCH(QString, path);
    QFETCH(CannedReply, reply);
    QFETCH(PromoLimits, limits);
    QString url = QStringLiteral("http://127.0.0.1:%1/promo.png").arg(async_test::closedPort());
    if (!path.isEmpty()) {
        // Queued before the popup opens, so the reply is ready whenever the request arrives.
        _server->enqueue(reply);
        url = _server->url(path);
    }
    PromoPopup *popup = _open(url, limits);

    QTRY_COMPARE(popup->state(), State::Failure);
    QVERIFY(showsText(popup, "网络无法连接"));
    QVERIFY(showsText(popup, "请检查电脑网络连接后重试"));
    QVERIFY(!showsText(popup, "图片加载中..."));
    QVERIFY(popup->closeButton()->isVisible());
    // A default QSize is -1 × -1, not 0 × 0: the popup must report no picture at all.
    QCOMPARE(popup->pictureSize(), QSize());
    // With a path, the failure comes after exactly one request, not before it and not after a
    // retry.
    QCOMPARE(_server->requests().size(), path.isEmpty() ? 0 : 1);
}

void PromoPopupTest::refusedAddressIsNeverFetched_data()
{
    QTest::addColumn<QString>("url");
    // A readable picture on this computer: fetched, it would show.
    static QTemporaryDir folder;
    // The folder is static because the rows are used after this function returns; a local one
    // would delete the picture before the test opens it.
    const QString local = folder.filePath("promo.png");
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(plainPicture({200, 100}));
    file.close();
    QTest::newRow("file on this computer") << QUrl::fromLocalFile(local).toString();
    // The port stays a placeholder because the rows are built before init() creates the server for
    // each of them.
    QTest::newRow("another scheme") << "ftp://127.0.0.1:%1/promo.png";
    QTest::newRow("no scheme") << "127.0.0.1:%1/promo.png";
    QTest::newRow("empty") << "";
}

void PromoPopupTest::refusedAddressIsNeverFetched()
{
    QFETCH(QString, url);
    if (url.contains("%1"))
        url = url.arg(_server->port());
    // Any request would get a good picture, so a fetch would show both in the popup's state and in
    // the server's record.
    _server->setHandler([](const RecordedRequest &) { return picture(plainPicture({200, 100})); });
    PromoPopup *popup = _open(url);

    // No waiting here: the address must be turned down before open() returns. The short pause
    // below then gives a late fetch the chance to show itself.
    QCOMPARE(popup->state(), State::Failure);
    QVERIFY(showsText(popup, "网络无法连接"));
    letPass(20ms);
    QCOMPARE(popup->state(), State::Failure);
    QVERIFY(_server->requests().isEmpty());
}

void PromoPopupTest::onlyTheCrossCloses()
{
    PromoPopup *popup = _open(QStringLiteral("http://127.0.0.1:%1/promo.png").arg(async_test::closedPort()));
    QTRY_COMPARE(popup->state(), State::Failure);

    QTest::mouseClick(_overlay, Qt::LeftButton, {}, QPoint(5, 5));
    // The first click lands in the far corner, this one just 10 px outside the card, where a near
    // miss is most likely.
    QTest::mouseClick(_overlay, Qt::LeftButton, {}, popup->geometry().bottomRight() + QPoint(10, 10));
    QVERIFY(_overlay && _overlay->isVisible());

    QTest::mouseClick(popup->closeButton(), Qt::LeftButton);
    // The overlay may be deleted some time after the click, so its end is waited for.
    QTRY_VERIFY(!_overlay);
}

void PromoPopupTest::closingWhileLoadingEndsTheDownload()
{
    _server->enqueue(CannedReply::stall());
    PromoPopup *popup = _open(_server->url("promo.png"));
    // The click has to come while the download is under way, so the connection must be open first.
    // The stalled reply never ends it, which leaves only the popup to close it.
    QTRY_COMPARE(_server->openConnections(), 1);

    QTest::mouseClick(popup->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!_overlay);
    QTRY_COMPARE(_server->openConnections(), 0);
}

QTEST_MAIN(PromoPopupTest)
#include "tst_promo_popup.moc"
