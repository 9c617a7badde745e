// The display panel with real widgets: the card, the subset's styles on real labels, and a picture
// fetched over loopback.
#include "core/fake_http_server.h"
#include "gui/chat/cs_network_image.h"
#include "gui/chat/display_panel.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

namespace {

// The card's own text labels, top to bottom (a picture's labels belong to the picture).
QList<QLabel *> labels(const DisplayPanel &panel)
{
    QList<QLabel *> found = panel.card()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    // Callers index the result as lines of the page, so order must follow position on screen, not
    // the order in which the children were created.
    std::sort(found.begin(), found.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
    return found;
}

// What the label shows as text, whatever markup carries its style.
QString shownText(const QLabel *label)
{
    // The round trip through a document drops live tags and decodes entities: a label holding
    // "&lt;b&gt;" gives back the literal "<b>", while a label holding a real <b> gives back just
    // its content. That difference is what serverMarkupStaysText() relies on.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Encodes a plain picture in memory for the fake server to hand out. The buffer writes straight
// into the byte array, so the array is declared first and outlives it.
QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x43, 0xA0, 0x47));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct ShownPanel
{
    // The default address serves tests whose content has no picture; pictureFromTheChatServer()
    // passes the fake server's own.
    explicit ShownPanel(const QString &baseUrl = QStringLiteral("http://127.0.0.1:1")) : panel(baseUrl)
    {
        // Narrower than the 600 pixel picture used below, so that picture has to shrink to fit the
        // card.
        panel.resize(300, 600);
        panel.show();
    }
    DisplayPanel panel;
};

} // namespace

class DisplayPanelTest : public QObject
{
    Q_OBJECT
private slots:
    void emptyContentHasNoCard();
    void headingAndColouredSpan();
    void serverMarkupStaysText();
    void pictureFromTheChatServer();
    void sameContentKeepsTheCard();
};

// Empty and blank are different cases: an empty string removes the card, while white space still
// builds one, holding a single label with no text.
void DisplayPanelTest::emptyContentHasNoCard()
{
    ShownPanel shown;
    shown.panel.setContent(QString());
    QVERIFY(!shown.panel.card());
    shown.panel.setContent(QStringLiteral("  \n "));
    QVERIFY(shown.panel.card());
    QCOMPARE(labels(shown.panel).size(), 1);
    QCOMPARE(shownText(labels(shown.panel).at(0)), QString());
    shown.panel.setContent(QString());
    QVERIFY(!shown.panel.card());
}

void DisplayPanelTest::headingAndColouredSpan()
{
    ShownPanel shown;
    // Three elements go in but two labels are expected, since the h2 gives no line. The short
    // colour #f00 doubles each digit and becomes FF, 00, 00.
    shown.panel.setContent(QStringLiteral("<h2>展示</h2><h1 style=\"text-align:center\">标题</h1>"
                                          "<p><span style=\"color:#f00;font-size:20px\"><i>红</i>字</span></p>"));
    const QList<QLabel *> lines = labels(shown.panel);
    QCOMPARE(lines.size(), 2);

    QLabel *heading = lines.at(0);
    QCOMPARE(shownText(heading), QStringLiteral("标题"));
    QCOMPARE(heading->font().pixelSize(), 22);
    // A heading is set apart by its size alone here, although h1 is bold in ordinary HTML.
    QVERIFY(!heading->font().bold());
    QVERIFY(heading->alignment() & Qt::AlignHCenter);
    QVERIFY(heading->textInteractionFlags() & Qt::TextSelectableByMouse);

    QLabel *red = lines.at(1);
    QCOMPARE(shownText(red), QStringLiteral("红字"));
    QCOMPARE(red->font().pixelSize(), 20);
    // Style is held by the label's font, so the whole label counts as italic even though <i>
    // covers just the first character.
    QVERIFY(red->font().italic());
    QCOMPARE(red->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    // The colour reaches the screen, not only the palette.
    const QImage pixels = red->grab().toImage();
    bool painted = false;
    for (int y = 0; y < pixels.height() && !painted; ++y) {
        for (int x = 0; x < pixels.width() && !painted; ++x) {
            const QColor c = pixels.pixelColor(x, y);
            // Smoothed glyph edges blend red with the background, so near-red is accepted and the
            // search stops at the first hit. An edge pixel half blended with white, about (255,
            // 128, 128), does not count.
            painted = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    }
    QVERIFY(painted);
}

// Whatever markup the server sends, only the subset reads it: the rest is text, never rich text.
void DisplayPanelTest::serverMarkupStaysText()
{
    ShownPanel shown;
    // The first paragraph has one tag escaped once and another escaped twice (&amp;lt;). Both are
    // expected on screen as literal angle brackets.
    shown.panel.setContent(QStringLiteral("<p>&lt;b&gt;粗&lt;/b&gt; &amp;lt;a href=x&amp;gt;链接</p>"
                                          "<p><a href=\"file:///etc/passwd\">打开</a></p>"));
    const QList<QLabel *> lines = labels(shown.panel);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(shownText(lines.at(0)), QStringLiteral("<b>粗</b> <a href=x>链接"));
    QVERIFY(!lines.at(0)->font().bold());
    QCOMPARE(shownText(lines.at(1)), QStringLiteral("打开"));
    for (QLabel *line : lines) {
        QVERIFY(!line->openExternalLinks());
        // text() is the label's source, not what it shows: a live link would contain "<a", whereas
        // an escaped one reads "&lt;a" and passes.
        QVERIFY(!line->text().contains(QLatin1String("<a")));
        QVERIFY(!(line->textInteractionFlags() & Qt::LinksAccessibleByMouse));
    }
}

void DisplayPanelTest::pictureFromTheChatServer()
{
    FakeHttpServer server;
    // The reply has to be queued before setContent() names the picture, because that is what sets
    // off the request.
    server.enqueue(CannedReply::withContentType("image/png", png({600, 160})));
    // The image path starts with a slash, so the last character of the server's address is cut off
    // to avoid a double one; the recorded request target confirms the join.
    ShownPanel shown(server.url().chopped(1));
    shown.panel.setContent(QStringLiteral("<p><img src=\"/static/panel-banner.png\" alt=\"横幅\"> 图片下的说明</p>"));
    auto *image = shown.panel.card()->findChild<CsNetworkImage *>();
    QVERIFY(image);
    QCOMPARE(image->url(), server.url(QStringLiteral("static/panel-banner.png")));
    QTRY_COMPARE(image->state(), CsNetworkImage::State::Loaded);
    QCOMPARE(server.requests().at(0).target, QByteArray("/static/panel-banner.png"));

    // Contained in the card's width, in the picture's proportions, above the text.
    const QList<QLabel *> lines = labels(shown.panel);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(shownText(lines.at(0)), QStringLiteral("图片下的说明"));
    // The new size may come after the Loaded state, hence the wait.
    QTRY_VERIFY(image->width() > CsNetworkImage::kBoxWidth);
    QVERIFY(image->geometry().right() < shown.panel.card()->width() - 16);
    // Multiplying before dividing loses only the fraction: a width of 256 gives 40960 / 600 = 68
    // instead of 68.27. The tolerance of 1 covers such rounding.
    QVERIFY(qAbs(image->height() - image->width() * 160 / 600) <= 1);
    QVERIFY(image->geometry().bottom() < lines.at(0)->y());
}

// A rebuild of the page with the same content leaves the card, and the user's selection, alone.
void DisplayPanelTest::sameContentKeepsTheCard()
{
    ShownPanel shown;
    const QString html = QStringLiteral("<p>一段可以选中的文字</p>");
    shown.panel.setContent(html);
    QWidget *card = shown.panel.card();
    labels(shown.panel).at(0)->setSelection(0, 2);
    shown.panel.setContent(html);
    // The pointer is compared but not followed. A new card could land at the same address, so the
    // surviving selection on the next line is the stronger proof.
    QCOMPARE(shown.panel.card(), card);
    QCOMPARE(labels(shown.panel).at(0)->selectedText(), QStringLiteral("一段"));
    shown.panel.setContent(QStringLiteral("<p>新的内容</p>"));
    QCOMPARE(shownText(labels(shown.panel).at(0)), QStringLiteral("新的内容"));
}

QTEST_MAIN(DisplayPanelTest)
#include "tst_display_panel.moc"
