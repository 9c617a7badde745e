/*
 * Turns a small piece of HTML into a flat list of headings, paragraphs and images.
 * buildHtmlContent cuts the source into lines at breaks and block tags and hands each non-empty
 * line to appendLine, which picks the blocks. Text goes through parseInlineSpans, which gives the
 * whole line one style and uses parseColor, parseColorValue and stripTags for the parts. Nesting
 * is not followed: each line is judged alone by pattern matches, so the order of the replacements
 * and tests decides the outcome. The patterns and tables are constants shared by all calls.
 */
#include "core/chat/html_content.h"

#include "core/chat/message_rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace html_content {

namespace {

// Patterns are matched without regard to letter case; "." stops at a line break unless noted. "\s" is
// Unicode white space (a full-width blank counts), "\d" only the ASCII digits.
QRegularExpression pattern(const QString &text, QRegularExpression::PatternOptions extra = {})
{
    return QRegularExpression(text, QRegularExpression::CaseInsensitiveOption
                                        | QRegularExpression::UseUnicodePropertiesOption | extra);
}

// Only white space may stand around the word; a heading with more text or an inner tag is kept.
const QRegularExpression kShowcaseHeading = pattern(QStringLiteral("<h[1-3][^>]*>\\s*展示\\s*</h[1-3]>"));
const QRegularExpression kLineBreak = pattern(QStringLiteral("<br\\s*/?>"));
// After the name there must be white space or the closing bracket, so "<pre>" and "<param>" are
// not taken for "<p>".
const QRegularExpression kBlockTag = pattern(QStringLiteral("</?(div|p)(\\s[^>]*)?>"));
const QRegularExpression kTextAlign = pattern(QStringLiteral("text-align:\\s*(left|center|right|justify)"));
const QRegularExpression kHeadings[] = {
    pattern(QStringLiteral("<h1[^>]*>(.*?)</h1>"), QRegularExpression::DotMatchesEverythingOption),
    pattern(QStringLiteral("<h2[^>]*>(.*?)</h2>"), QRegularExpression::DotMatchesEverythingOption),
    pattern(QStringLiteral("<h3[^>]*>(.*?)</h3>"), QRegularExpression::DotMatchesEverythingOption),
};
// Paired by index with kHeadings, so entry 0 is h1. The loop in appendLine runs over both and has
// its own bound of 3; a new level needs all three changed.
constexpr int kHeadingSizes[] = {22, 18, 16};
const QRegularExpression kImageSource = pattern(QStringLiteral("<img[^>]+src=\"([^\"]+)\""));
const QRegularExpression kImageSourceSingle = pattern(QStringLiteral("<img[^>]+src='([^']+)'"));
const QRegularExpression kImageTag = pattern(QStringLiteral("<img[^>]*>"));
const QRegularExpression kStyle = pattern(QStringLiteral("style=[\"']([^\"']*)[\"']"));
const QRegularExpression kColorAttribute = pattern(QStringLiteral("color=[\"']([^\"']+)[\"']"));
// The character after the name keeps "<br>" from counting as bold; in the same way "<img>" is not
// italic and "<ul>" not underlined.
const QRegularExpression kBold = pattern(QStringLiteral("<(b|strong)[\\s>]"));
const QRegularExpression kItalic = pattern(QStringLiteral("<(i|em)[\\s>]"));
const QRegularExpression kUnderline = pattern(QStringLiteral("<u[\\s>]"));
const QRegularExpression kFontSize = pattern(QStringLiteral("font-size:\\s*([0-9]+)"));
// The declaration must start the style or follow a semicolon, so "background-color: red" is not
// read as the text colour.
const QRegularExpression kColorDeclaration = pattern(QStringLiteral("(?:^|;)\\s*color:\\s*([^;]+)"));
const QRegularExpression kRgb = pattern(QStringLiteral("rgb\\(\\s*([0-9]+)\\s*,\\s*([0-9]+)\\s*,\\s*([0-9]+)\\s*\\)"));
const QRegularExpression kTag = pattern(QStringLiteral("<[^>]*>"));

// Keys are lower case, as parseColorValue looks them up, and the values carry no alpha; it is
// added there.
const QHash<QString, quint32> kNamedColors = {
    {QStringLiteral("red"), 0xFF0000},       {QStringLiteral("blue"), 0x0000FF},
    {QStringLiteral("green"), 0x008000},     {QStringLiteral("black"), 0x000000},
    {QStringLiteral("white"), 0xFFFFFF},     {QStringLiteral("orange"), 0xFFA500},
    {QStringLiteral("yellow"), 0xFFFF00},    {QStringLiteral("purple"), 0x800080},
    {QStringLiteral("pink"), 0xFFC0CB},      {QStringLiteral("gray"), 0x808080},
    {QStringLiteral("grey"), 0x808080},      {QStringLiteral("brown"), 0xA52A2A},
    {QStringLiteral("cyan"), 0x00FFFF},      {QStringLiteral("magenta"), 0xFF00FF},
    {QStringLiteral("lime"), 0x00FF00},      {QStringLiteral("navy"), 0x000080},
    {QStringLiteral("teal"), 0x008080},      {QStringLiteral("maroon"), 0x800000},
    {QStringLiteral("olive"), 0x808000},     {QStringLiteral("aqua"), 0x00FFFF},
    {QStringLiteral("fuchsia"), 0xFF00FF},   {QStringLiteral("silver"), 0xC0C0C0},
    {QStringLiteral("darkred"), 0x8B0000},   {QStringLiteral("darkblue"), 0x00008B},
    {QStringLiteral("darkgreen"), 0x006400}, {QStringLiteral("coral"), 0xFF7F50},
    {QStringLiteral("tomato"), 0xFF6347},    {QStringLiteral("crimson"), 0xDC143C},
    {QStringLiteral("gold"), 0xFFD700},      {QStringLiteral("dodgerblue"), 0x1E90FF},
    {QStringLiteral("orangered"), 0xFF4500}, {QStringLiteral("chocolate"), 0xD2691E},
};

constexpr quint32 kOpaque = 0xFF000000;
const QString kHexDigits = QStringLiteral("0123456789abcdef");

QString firstGroup(const QRegularExpression &expression, const QString &text)
{
    // Empty text means either no match or an empty group, as in an empty style attribute; callers
    // treat the two alike.
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Only the lowest 8 bits count, however many digits a server sends.
quint32 lowByte(QStringView digits)
{
    quint32 value = 0;
    // Masking at every step gives the same result as masking at the end and cannot overflow. "300"
    // runs 3, 30, 300 and is cut to 44. The pattern admits only ASCII digits, so digitValue is
    // never -1.
    for (const QChar digit : digits)
        value = (value * 10 + quint32(digit.digitValue())) & 0xFF;
    return value;
}

int sizeFrom(QStringView digits)
{
    qint64 value = 0;
    for (const QChar digit : digits) {
        value = value * 10 + digit.digitValue();
        // Leaving inside the loop keeps a long run of digits from overflowing: "9999" stops at 999
        // and gives 200. Results lie between 0 and 200, both included.
        if (value >= kMaxSize)
            return kMaxSize;
    }
    return int(value);
}

Alignment alignmentOf(const QString &line)
{
    const QString value = firstGroup(kTextAlign, line).toLower();
    if (value == QLatin1String("center"))
        return Alignment::Center;
    if (value == QLatin1String("right"))
        return Alignment::Right;
    if (value == QLatin1String("justify"))
        return Alignment::Justify;
    return Alignment::Left;
}

QString imageSource(const QString &line)
{
    // A double-quoted source wins over a single-quoted one, even if the latter comes first in the
    // line.
    const QRegularExpressionMatch doubleQuoted = kImageSource.match(line);
    if (doubleQuoted.hasMatch())
        return doubleQuoted.captured(1);
    return firstGroup(kImageSourceSingle, line);
}

// Steps 5 to 8 for one line: a heading, or an image and then a paragraph, or nothing.
void appendLine(const QString &line, const QString &chatBaseUrl, QList<Block> &blocks)
{
    // Read from the whole line, so an alignment on the heading tag itself counts, although only
    // the heading's inside is passed on for its text style.
    const Alignment alignment = alignmentOf(line);
    // Levels are tried from h1 down, not by position in the line. The first hit ends the line: an
    // image or text beside the heading gives no block.
    for (int level = 0; level < 3; ++level) {
        const QRegularExpressionMatch heading = kHeadings[level].match(line);
        if (heading.hasMatch()) {
            blocks.append({Block::Kind::Heading, parseInlineSpans(heading.captured(1), kHeadingSizes[level]),
                           alignment, {}});
            return;
        }
    }
    const QString source = imageSource(line);
    if (!source.isEmpty()) {
        // An address that resolves to nothing gives no image block, but the text of the line is
        // still handled below.
        const QString url = message_rules::resolveAddress(source, chatBaseUrl);
        if (!url.isEmpty())
            blocks.append({Block::Kind::Image, {}, Alignment::Left, url});
    }
    // All image tags are removed, though only one source was read, so a line shows at most one
    // image, placed before its text. The emptiness test sees the markup, not the stripped text:
    // "<b></b>" still gives a paragraph.
    const QString rest = QString(line).remove(kImageTag).trimmed();
    if (!rest.isEmpty())
        blocks.append({Block::Kind::Paragraph, parseInlineSpans(rest, std::nullopt), alignment, {}});
}

} // namespace

QList<Block> buildHtmlContent(const QString &html, const QString &chatBaseUrl)
{
    // Kept apart from the broken-up copy because the fallback below strips this text without the
    // added line breaks.
    const QString source = QString(html).remove(kShowcaseHeading);
    QString broken = source;
    broken.replace(kLineBreak, QStringLiteral("\n"));
    // "a<br>b<p>c</p>" becomes a, b, c and an empty piece on four lines, hence three paragraphs. A
    // block tag goes together with its attributes, so they do not reach the line.
    broken.replace(kBlockTag, QStringLiteral("\n"));

    QList<Block> blocks;
    const QStringList pieces = broken.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            appendLine(line, chatBaseUrl, blocks);
    }
    // The result is never an empty list: even empty HTML gives one plain-text block.
    if (blocks.isEmpty()) {
        TextSpan plain;
        plain.text = stripTags(source);
        blocks.append({Block::Kind::PlainText, plain, Alignment::Left, {}});
    }
    return blocks;
}

TextSpan parseInlineSpans(const QString &line, std::optional<int> baseSize)
{
    TextSpan span;
    span.size = baseSize.value_or(kDefaultSize);
    span.text = stripTags(line);
    if (span.text.isEmpty())
        return span;

    // The first style attribute in the line styles all of it: with a red "<b>" around the first
    // word only, the whole line comes out bold and red.
    const QString style = firstGroup(kStyle, line);
    std::optional<quint32> color = parseColor(style);
    // The colour attribute is consulted only when the style gave no colour that could be read.
    if (!color) {
        const QRegularExpressionMatch attribute = kColorAttribute.match(line);
        if (attribute.hasMatch())
            color = parseColorValue(attribute.captured(1));
    }
    span.color = color.value_or(kDefaultColor);
    span.bold = kBold.match(line).hasMatch() || style.contains(QLatin1String("bold"));
    span.italic = kItalic.match(line).hasMatch() || style.contains(QLatin1String("italic"));
    span.underline = kUnderline.match(line).hasMatch() || style.contains(QLatin1String("underline"));
    // Overrides even a heading's base size. The unit is not looked at, so "18pt" and "18px" both
    // give 18.
    const QRegularExpressionMatch fontSize = kFontSize.match(style);
    if (fontSize.hasMatch())
        span.size = sizeFrom(fontSize.capturedView(1));
    return span;
}

std::optional<quint32> parseColor(const QString &style)
{
    const QRegularExpressionMatch match = kColorDeclaration.match(style);
    if (!match.hasMatch())
        return std::nullopt;
    return parseColorValue(match.captured(1).trimmed());
}

std::optional<quint32> parseColorValue(const QString &text)
{
    const QString value = text.trimmed().toLower();
    if (value.startsWith(QLatin1Char('#')) && value.size() == 4) {
        quint32 rgb = 0;
        for (int i = 1; i < 4; ++i) {
            const qsizetype digit = kHexDigits.indexOf(value.at(i));
            // Times 17 doubles a hexadecimal digit: f is 15 and gives 255, c is 12 and gives 204,
            // so "#f0c" becomes 0xFFFF00CC. A character that is no hexadecimal digit counts as 0.
            rgb = (rgb << 8) | quint32(digit < 0 ? 0 : digit * 17);
        }
        return kOpaque | rgb;
    }
    if (value.startsWith(QLatin1Char('#')) && value.size() == 7) {
        // Six hexadecimal digits and nothing else: no sign, no "0x".
        const QString digits = value.mid(1);
        const bool hex = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return kHexDigits.contains(c); });
        // A wrong digit makes the colour opaque black rather than no colour, so the caller does
        // not go on to the colour attribute.
        return kOpaque | (hex ? digits.toUInt(nullptr, 16) : 0);
    }
    const QRegularExpressionMatch rgb = kRgb.match(value);
    // The shifts bind tighter than the bars. "rgb(255, 0, 300)" gives 0xFFFF002C, as 300 is cut to
    // 44.
    if (rgb.hasMatch())
        return kOpaque | lowByte(rgb.capturedView(1)) << 16 | lowByte(rgb.capturedView(2)) << 8
               | lowByte(rgb.capturedView(3));
    const auto named = kNamedColors.constFind(value);
    if (named != kNamedColors.constEnd())
        return kOpaque | *named;
    return std::nullopt;
}

QString stripTags(const QString &text)
{
    QString plain = text;
    // Tags must go before the entities are decoded; otherwise an escaped "&lt;b&gt;" would turn
    // into a tag and be lost instead of being shown.
    plain.remove(kTag);
    plain.replace(QLatin1String("&amp;"), QLatin1String("&"));
    plain.replace(QLatin1String("&lt;"), QLatin1String("<"));
    plain.replace(QLatin1String("&gt;"), QLatin1String(">"));
    plain.replace(QLatin1String("&quot;"), QLatin1String("\""));
    plain.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Becomes an ordinary blank, so the trim below also removes it at either end.
    plain.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return plain.trimmed();
}

} // namespace html_content
