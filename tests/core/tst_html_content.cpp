/*
 * Checks how a piece of chat HTML becomes a flat list of blocks (headings, paragraphs, images,
 * plain text) and how the smaller steps behave: the style of one line, colour values, colour
 * declarations and tag removal. Blocks are compared as text: describe turns each into one line, so
 * the expected column reads like the output and a failure shows which property differs. Colours
 * are compared as 32-bit numbers with alpha on top, and -1 stands for no colour.
 */
#include "core/chat/html_content.h"

#include <QTest>

using namespace html_content;
using Kind = Block::Kind;

namespace {

// Relative image addresses are resolved against this, and the expected lines are built from it
// too, so both sides change together.
const QString kBase = QStringLiteral("http://chat.example:8700");

// The letters come in the fixed order b, i, u whatever the order of the tags, so expected lines
// must use that order.
QString flags(const TextSpan &span)
{
    QString shown;
    if (span.bold)
        shown += QLatin1Char('b');
    if (span.italic)
        shown += QLatin1Char('i');
    if (span.underline)
        shown += QLatin1Char('u');
    return shown;
}

// One block as a line of text, so a difference reads at a glance: kind, alignment, size, colour,
// b/i/u, text; an image shows its address.
QString describe(const Block &block)
{
    // Indexed by the numeric value of the kind, as the next table is by alignment. Both must
    // follow the order of their enums; a new enumerator without an entry here would read past the
    // end.
    static const char *const kinds[] = {"H", "P", "IMG", "TEXT"};
    static const char *const alignments[] = {"left", "center", "right", "justify"};
    if (block.kind == Kind::Image)
        return QStringLiteral("IMG ") + block.imageUrl;
    const TextSpan &span = block.span;
    // The colour is padded to eight hex digits with alpha first, as in ff333333. The text is
    // appended later instead of passed to arg, so a "%1" in it is not taken for a placeholder.
    QString line = QStringLiteral("%1 %2 %3 #%4")
                       .arg(QLatin1String(kinds[int(block.kind)]), QLatin1String(alignments[int(block.alignment)]))
                       .arg(span.size)
                       .arg(span.color, 8, 16, QLatin1Char('0'));
    if (!flags(span).isEmpty())
        line += QLatin1Char(' ') + flags(span);
    // No row in this file expects a line height, so each text block compared here is also checked
    // for the default 1.6.
    if (span.lineHeight != 1.6)
        line += QStringLiteral(" line-height %1").arg(span.lineHeight);
    return line + QStringLiteral(" \"") + span.text + QLatin1Char('"');
}

QStringList describe(const QList<Block> &blocks)
{
    QStringList lines;
    for (const Block &block : blocks)
        lines.append(describe(block));
    return lines;
}

} // namespace

class HtmlContentTest : public QObject
{
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void spans_data();
    void spans();
    void colorValues_data();
    void colorValues();
    void colorDeclarations_data();
    void colorDeclarations();
    void plainText_data();
    void plainText();
};

// The expected lines are raw strings, so the quotes that describe puts round the text need no
// escaping.
void HtmlContentTest::blocks_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("展示 heading removed")
        << "<h2>展示</h2>\n<p>欢迎光临</p>" << QStringList{R"(P left 13 #ff333333 "欢迎光临")"};
    // The heading is recognised in upper case, with attributes and with blanks round the word,
    // including the full-width one.
    QTest::newRow("展示 heading with attributes and blanks")
        << "<H1 class=\"t\"> 展示　</h1><p>a</p>" << QStringList{R"(P left 13 #ff333333 "a")"};
    // The alignment stood on the p tag itself, which is gone by the time the line is read; on an
    // h1, as in the next row, it is kept.
    QTest::newRow("p centring lost with the tag")
        << "<p style=\"text-align:center\">居中</p>" << QStringList{R"(P left 13 #ff333333 "居中")"};
    QTest::newRow("h1 centring kept")
        << "<h1 style=\"text-align: center\">标题</h1>" << QStringList{R"(H center 22 #ff333333 "标题")"};
    // Headings are 22, 18 and 16 for h1, h2 and h3. The b covers only the first character of the
    // h3, yet the whole heading turns bold because it is a single span.
    QTest::newRow("heading sizes and inner style")
        << "<h2>二</h2><br><h3><b>三</b>级</h3><br/><h1>一</h1>"
        << QStringList{R"(H left 18 #ff333333 "二")", R"(H left 16 #ff333333 b "三级")",
                       R"(H left 22 #ff333333 "一")"};
    // Colour is looked for only inside the heading, while alignment is read from the heading tag
    // itself.
    QTest::newRow("the heading tag's own style is not its inner HTML")
        << "<h1 style=\"color:red\">标题</h1>" << QStringList{R"(H left 22 #ff333333 "标题")"};
    // Once a line holds a heading, the text before and after it and the image are all dropped.
    QTest::newRow("a heading hides the rest of its line")
        << "前言<h2>标题</h2>后记<img src=\"/a.png\">" << QStringList{R"(H left 18 #ff333333 "标题")"};
    // A line has one style: bold from one word and italic from another both apply to all of its
    // text.
    QTest::newRow("one span per line")
        << "<div><b>粗</b>体 与 <i>斜</i></div>" << QStringList{R"(P left 13 #ff333333 bi "粗体 与 斜")"};
    QTest::newRow("span colour and size")
        << "<span style=\"color:#f00;font-size:20px\">红字</span>" << QStringList{R"(P left 20 #ffff0000 "红字")"};
    // The digits are read up to the dot and the unit is ignored, so 1.2em becomes size 1.
    QTest::newRow("em size reads its digits")
        << "<span style='font-size:1.2em'>小</span>" << QStringList{R"(P left 1 #ff333333 "小")"};
    QTest::newRow("font colour Red") << "<font color=\"Red\">红</font>" << QStringList{R"(P left 13 #ffff0000 "红")"};
    QTest::newRow("rgba is no colour we read")
        << "<span style=\"color: rgba(0,0,0,0.5)\">半</span>" << QStringList{R"(P left 13 #ff333333 "半")"};
    QTest::newRow("right and justify on a line")
        << "<span style=\"TEXT-ALIGN:RIGHT\">右</span><br><span style=\"text-align:justify\">齐</span>"
        << QStringList{R"(P right 13 #ff333333 "右")", R"(P justify 13 #ff333333 "齐")"};
    // The first decoding turns &amp;lt; into &lt; and the second turns that into "<".
    QTest::newRow("entities decoded twice") << "<p>&amp;lt;</p>" << QStringList{R"(P left 13 #ff333333 "<")"};
    // A line with an image and text gives two blocks, the image first; the alt text is not shown.
    QTest::newRow("relative image then text")
        << "<p><img src=\"/static/a.png\" alt=\"x\"> 图片说明</p>"
        << QStringList{"IMG " + kBase + "/static/a.png", R"(P left 13 #ff333333 "图片说明")"};
    QTest::newRow("two images: the first only")
        << "<img src=\"https://cdn.example/1.png\"><img src=\"https://cdn.example/2.png\">"
        << QStringList{"IMG https://cdn.example/1.png"};
    QTest::newRow("single quotes, a relative name")
        << "<IMG SRC='pic.jpg'>" << QStringList{"IMG " + kBase + "/pic.jpg"};
    // An address that is not for the web yields no image. As nothing else is left, the result is
    // one empty TEXT block rather than an empty list.
    QTest::newRow("an image that is no web address is dropped")
        << "<img src=\"javascript:alert(1)\">" << QStringList{R"(TEXT left 13 #ff333333 "")"};
    QTest::newRow("an image without src is dropped")
        << "<img alt=\"none\">" << QStringList{R"(TEXT left 13 #ff333333 "")"};
    // Tags without text still make a line, hence an empty paragraph, whereas white space alone
    // falls back to the empty TEXT block.
    QTest::newRow("tags without text: an empty paragraph")
        << "<span style=\"color:red\"></span>" << QStringList{R"(P left 13 #ff333333 "")"};
    QTest::newRow("white space only") << " \n\t \n" << QStringList{R"(TEXT left 13 #ff333333 "")"};
    QTest::newRow("only the 展示 heading")
        << "<h3>展示</h3>" << QStringList{R"(TEXT left 13 #ff333333 "")"};
}

void HtmlContentTest::blocks()
{
    QFETCH(QString, html);
    QFETCH(QStringList, shown);
    QCOMPARE(describe(buildHtmlContent(html, kBase)), shown);
}

void HtmlContentTest::spans_data()
{
    QTest::addColumn<QString>("line");
    // Zero is turned into an empty optional in spans(), so a base size of 0 itself cannot be
    // tested here.
    QTest::addColumn<int>("baseSize");   // 0: none
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain, no base size") << "文字" << 0 << R"(P left 13 #ff333333 "文字")";
    QTest::newRow("base size kept without font-size") << "<b>粗</b>" << 18 << R"(P left 18 #ff333333 b "粗")";
    QTest::newRow("font-size beats the base size")
        << "<span style=\"font-size: 15px\">字</span>" << 22 << R"(P left 15 #ff333333 "字")";
    QTest::newRow("style words: bold, italic, underline")
        << "<span style=\"font-weight:bold;font-style:italic;text-decoration:underline\">x</span>" << 0
        << R"(P left 13 #ff333333 biu "x")";
    QTest::newRow("style words are lower case only")
        << "<span style=\"font-weight:BOLD\">x</span>" << 0 << R"(P left 13 #ff333333 "x")";
    QTest::newRow("strong, em and u tags") << "<strong>a</strong><em>b</em><u>c</u>" << 0
                                           << R"(P left 13 #ff333333 biu "abc")";
    // Guards against matching on the first letter alone: "<img" starts like "<i" and "<ul" like
    // "<u".
    QTest::newRow("img and ul are not italic or underlined")
        << "<img src=x><ul><li>a</li></ul>" << 0 << R"(P left 13 #ff333333 "a")";
    // The second style is not read at all, and the blue of the first also covers the "b" of the
    // other span.
    QTest::newRow("only the first style attribute")
        << "<span style=\"color:blue\">a</span><span style=\"color:red\">b</span>" << 0
        << R"(P left 13 #ff0000ff "ab")";
    // The style wins by kind and not by position: the color attribute stands earlier in the line
    // and still loses.
    QTest::newRow("style colour before the colour attribute")
        << "<font color=\"red\"><span style=\"color:green\">a</span></font>" << 0 << R"(P left 13 #ff008000 "a")";
    // The number does not fit in 64 bits; the size must end at the upper bound of 200 rather than
    // wrap or fall back to 13.
    QTest::newRow("a size beyond reason is held") << "<span style=\"font-size:99999999999999999999px\">a</span>"
                                                  << 0 << R"(P left 200 #ff333333 "a")";
    // With no text left, the bold, the red and the 30px are all ignored and only the base size of
    // 16 remains.
    QTest::newRow("empty text keeps only the base size")
        << "<b style=\"color:red;font-size:30px\"></b>" << 16 << R"(P left 16 #ff333333 "")";
}

void HtmlContentTest::spans()
{
    QFETCH(QString, line);
    QFETCH(int, baseSize);
    QFETCH(QString, shown);
    // Left at its defaults apart from the span, which is why each expected line begins with "P
    // left".
    Block block;
    block.span = parseInlineSpans(line, baseSize ? std::optional(baseSize) : std::nullopt);
    QCOMPARE(describe(block), shown);
}

void HtmlContentTest::colorValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("argb");   // -1: none
    // Each digit is doubled: f, 0, a become FF, 00, AA, below an alpha of FF.
    QTest::newRow("#rgb") << "#f0a" << qint64(0xFFFF00AA);
    // In the short form only the bad digit becomes 0; in the six-digit form one bad character
    // turns the whole colour black.
    QTest::newRow("#rgb, not hex is 0") << "#fg0" << qint64(0xFFFF0000);
    QTest::newRow("#rrggbb upper case, blanks") << "  #1E88E5 " << qint64(0xFF1E88E5);
    QTest::newRow("#rrggbb unparsable is black") << "#12345z" << qint64(0xFF000000);
    // A number parser would accept the sign and read 12345, so the plus has to be ruled out
    // separately.
    QTest::newRow("#rrggbb with a sign is black") << "#+12345" << qint64(0xFF000000);
    QTest::newRow("# and four characters") << "#1234" << qint64(-1);
    QTest::newRow("rgb") << "rgb(30, 136, 229)" << qint64(0xFF1E88E5);
    QTest::newRow("rgb upper case and blanks") << "RGB( 1 ,2 ,3 )" << qint64(0xFF010203);
    // 300 is 0x12C and keeps 2C, and 256 keeps 00. The last number exceeds 64 bits, but its low
    // byte is still 01, so it may not be clamped or rejected.
    QTest::newRow("rgb low 8 bits") << "rgb(300,256,1000000000000000000001)" << qint64(0xFF2C0001);
    QTest::newRow("rgba") << "rgba(0,0,0,0.5)" << qint64(-1);
    QTest::newRow("named, any case") << "Red" << qint64(0xFFFF0000);
    QTest::newRow("named dodgerblue") << "dodgerblue" << qint64(0xFF1E90FF);
    QTest::newRow("named chocolate") << "chocolate" << qint64(0xFFD2691E);
    QTest::newRow("named grey") << "grey" << qint64(0xFF808080);
    QTest::newRow("unknown name") << "transparent" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void HtmlContentTest::colorValues()
{
    QFETCH(QString, value);
    QFETCH(qint64, argb);
    const std::optional<quint32> color = parseColorValue(value);
    // The colour is unsigned and widened to 64 bits, so even FFFFFFFF stays positive and cannot be
    // mistaken for the -1 of "none".
    QCOMPARE(color ? qint64(*color) : qint64(-1), argb);
}

void HtmlContentTest::colorDeclarations_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<qint64>("argb");   // -1: none
    QTest::newRow("first declaration") << "color:#f00;font-size:20px" << qint64(0xFFFF0000);
    // "color" also ends "background-color", so the match has to make sure that a declaration
    // starts there.
    QTest::newRow("background-color does not count") << "background-color:red" << qint64(-1);
    // Differs from the next row only in the blank before the colon, and that blank is enough for
    // the later declaration not to be found.
    QTest::newRow("after a background") << "background-color:red; color : blue" << qint64(-1);
    QTest::newRow("after a background, no blank") << "background-color:red; color: blue" << qint64(0xFF0000FF);
    QTest::newRow("letter case") << "COLOR: Navy" << qint64(0xFF000080);
    QTest::newRow("unknown value") << "color: currentColor" << qint64(-1);
}

void HtmlContentTest::colorDeclarations()
{
    QFETCH(QString, style);
    QFETCH(qint64, argb);
    const std::optional<quint32> color = parseColor(style);
    QCOMPARE(color ? qint64(*color) : qint64(-1), argb);
}

void HtmlContentTest::plainText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("tags dropped, trimmed") << "  <p class=\"a\">Hello <b>world</b></p>\n" << "Hello world";
    // Tags are removed before entities are decoded; the other way round, the decoded <b> would be
    // dropped as a tag.
    QTest::newRow("&amp;lt; decodes twice") << "&amp;lt;b&amp;gt;" << "<b>";
    // Stays at &amp; because a decoded ampersand is not joined with the text after it to be
    // decoded as &amp; again.
    QTest::newRow("&amp;amp; once only") << "&amp;amp;" << "&amp;";
    // The closing &nbsp; turns into white space and is then trimmed, so nothing follows the ">".
    QTest::newRow("six entities") << "&quot;a&#39; &lt;&gt;&nbsp;" << "\"a' <>";
    QTest::newRow("no other entity") << "&copy; &#x27;" << "&copy; &#x27;";
    // Without a closing ">" the "<" is ordinary text, so a comparison typed in a message survives.
    QTest::newRow("an unclosed tag stays") << "a < b" << "a < b";
}

void HtmlContentTest::plainText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(stripTags(html), text);
}

QTEST_APPLESS_MAIN(HtmlContentTest)
#include "tst_html_content.moc"
