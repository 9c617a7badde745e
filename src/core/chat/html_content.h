#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The display panel's small piece of HTML, read line by line with a handful of regular expressions
// into blocks the panel shows. Not an HTML engine: whatever the subset does not know is dropped, and
// the text that remains is plain text.
namespace html_content {

inline constexpr quint32 kDefaultColor = 0xFF333333;   // ARGB
inline constexpr int kDefaultSize = 13;
inline constexpr double kLineHeight = 1.6;
// A font size from the server is held below this, whatever digits it sends.
inline constexpr int kMaxSize = 200;

// One line's text in one style: tags inside a line do not split it.
struct TextSpan
{
    QString text;
    quint32 color = kDefaultColor;   // ARGB, always opaque
    int size = kDefaultSize;         // pixels
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double lineHeight = kLineHeight;

    bool operator==(const TextSpan &) const = default;
};

enum class Alignment { Left, Center, Right, Justify };

struct Block
{
    enum class Kind {
        Heading,     // 8 pixels above, 12 below
        Paragraph,   // 12 below
        Image,       // 12 above and below, contained in the card's width
        PlainText,   // the whole content's text when no line gave a block
    };

    Kind kind = Kind::Paragraph;
    TextSpan span;                          // all but Image
    Alignment alignment = Alignment::Left;  // Heading and Paragraph
    QString imageUrl;                       // Image: absolute, or the chat server's base URL put before it

    bool operator==(const Block &) const = default;
};

// The column of blocks for a piece of HTML; chatBaseUrl goes before an image address that does not
// start with "http".
QList<Block> buildHtmlContent(const QString &html, const QString &chatBaseUrl);

// The single span of one line; baseSize is the size when the style names none (13 when none either).
TextSpan parseInlineSpans(const QString &line, std::optional<int> baseSize);

// The colour of the first "color:" declaration of a style attribute's text, if it names one we know.
std::optional<quint32> parseColor(const QString &style);

// "#rgb", "#rrggbb", "rgb(r, g, b)" or a named colour, as opaque ARGB.
std::optional<quint32> parseColorValue(const QString &text);

// The plain text of an HTML fragment: tags dropped, six entities decoded, trimmed.
QString stripTags(const QString &text);

} // namespace html_content
