/*
 * Turns one chat message into pieces of text and a few rectangles, then paints them and answers
 * where text and links lie. The constructor chooses the pieces by the message's kind, and layout()
 * gives them their lines, sizes and origins for a list width. Painting, hit tests and link boxes
 * only read that result, so layout() has to run before them and again when the width or the
 * picture's height changes. Coordinates are the row's own, with y 0 at its top. A picture is not
 * painted here: the row only keeps its place free.
 */
#include "gui/chat/message_row.h"

#include "gui/chat/chat_icons.h"
#include "gui/theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

using message_rules::BubbleKind;

namespace {

constexpr qreal kSidePadding = 16;
constexpr qreal kAvatarSize = 36;
constexpr qreal kAvatarGap = 8;
constexpr qreal kBubbleRowSpacing = 16;
constexpr qreal kPillRowSpacing = 12;
constexpr qreal kSeparatorGap = 8;
constexpr qreal kBubblePaddingX = 16;
constexpr qreal kBubblePaddingY = 12;
constexpr qreal kPillPaddingX = 12;
constexpr qreal kPillPaddingY = 4;
constexpr qreal kCardPadding = 10;
constexpr qreal kCardIcon = 36;
constexpr qreal kCardNameMaxWidth = 200;
// Fixed, while the height is handed to layout(), so a picture that changes its size moves only
// what is below it.
constexpr int kImageWidth = 100;
// A message may be megabytes long; laying all of it out would stall the window, and nobody reads that far.
constexpr qsizetype kMaxShownChars = 20000;

const QColor kSelection(0xB3, 0xD4, 0xFC);

QString shownText(const QString &text)
{
    if (text.size() <= kMaxShownChars)
        return text;
    // Never cut a surrogate pair in two.
    const qsizetype cut = text.at(kMaxShownChars - 1).isHighSurrogate() ? kMaxShownChars - 1 : kMaxShownChars;
    // The ellipsis comes on top of the limit, so the longest result has 20001 UTF-16 units.
    return text.left(cut) + QChar(0x2026);
}

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

// The top corner next to the avatar is nearly square, so the bubble points at its sender.
QPainterPath bubblePath(const QRectF &r, bool fromService)
{
    const qreal big = 16;
    const qreal tl = fromService ? 2 : big;
    const qreal tr = fromService ? big : 2;
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt counts angles anticlockwise from three o'clock, so 90 with a sweep of -90 runs clockwise
    // from the top of the box to its right side. The box is twice the radius wide, and the lines
    // between the arcs end where the next arc starts.
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - big);
    path.arcTo(QRectF(r.right() - 2 * big, r.bottom() - 2 * big, 2 * big, 2 * big), 0, -90);
    path.lineTo(r.left() + big, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * big, 2 * big, 2 * big), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

// One text with its own font and colour. In _pieces the separator, if there is one, comes first,
// then the content; a file row has its name before its hint. The layout methods find pieces by
// this order.
struct MessageRow::Piece
{
    QString text;             // as the server sent it (elided for file names), what a copy takes
    // Cannot be copied or moved, which is why pieces are held through pointers.
    QTextLayout layout;
    QColor colour;
    qreal linePitch = 0;      // 0: the font's own line height
    // Counted in UTF-16 units of `text`, which are the layout's cursor positions too.
    QList<QPair<int, int>> links;  // start, length
    // In row coordinates; the layout methods set it once the size is known.
    QPointF origin;
    QSizeF size;
};

MessageRow::MessageRow(const CsMessage &message, std::optional<QString> separator, const QString &chatBaseUrl)
    : _message(message), _kind(message_rules::bubbleKindOf(message)), _separator(std::move(separator))
{
    if (_separator)
        _addPiece(*_separator, font(11), QColor(0xB0B0B0));
    const bool fromService = message.isFromService();
    switch (_kind) {
    case BubbleKind::Recalled:
        _addPiece(message_rules::kRecalledText, font(12), QColor(0x999999));
        break;
    case BubbleKind::SystemNotice:
        _addPiece(shownText(message.content()), font(12), QColor(0x999999));
        break;
    case BubbleKind::Shake:
        _addPiece(message_rules::kShakeText, font(13, QFont::Normal, true), QColor(0xFF9800));
        break;
    case BubbleKind::Text: {
        const QString text = shownText(message.content());
        // Links are sought in the shortened text, so their offsets fit what is laid out.
        _addPiece(text, font(15), fromService ? QColor(0x333333) : QColor(0, 0, 0, 222), message_rules::splitLinks(text));
        _pieces.back()->linePitch = 15 * 1.5;
        break;
    }
    case BubbleKind::File:
        _address = message_rules::resolveAddress(message_rules::mediaAddress(message), chatBaseUrl);
        // Kept apart from the piece, whose text may be elided at its end: _paintBubble picks the
        // icon by this name, ending included.
        _fileName = shownText(message_rules::fileName(message));
        _addPiece(_fileName, font(13, QFont::Medium), QColor(0x333333));
        _addPiece(QStringLiteral("点击下载"), font(11), QColor(0x1E88E5));
        break;
    case BubbleKind::Image:
        _address = message_rules::resolveAddress(message_rules::mediaAddress(message), chatBaseUrl);
        break;
    case BubbleKind::Hidden:
        break;
    }
}

// Defined here because destroying the pieces needs the complete Piece type.
MessageRow::~MessageRow() = default;

// The spans have to cover the text in order without gaps, since plain ones move the offset as
// well: lengths of 4 plain, 12 link and 3 plain units give one link at 4 with length 12.
void MessageRow::_addPiece(const QString &text, const QFont &pieceFont, const QColor &colour,
                           const QList<message_rules::TextSpan> &spans)
{
    auto piece = std::make_unique<Piece>();
    piece->text = text;
    piece->colour = colour;
    piece->layout.setFont(pieceFont);
    QTextOption option;
    // A long address without spaces breaks inside the word instead of running out of its bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    piece->layout.setTextOption(option);
    int at = 0;
    for (const message_rules::TextSpan &span : spans) {
        if (span.isLink)
            piece->links.append({at, int(span.text.size())});
        at += int(span.text.size());
    }
    _pieces.push_back(std::move(piece));
}

// Breaks the piece into lines no wider than maxWidth and stores and returns the size they take.
// With maxLines above 0, text that needs more lines is cut to fit and laid out once more; 0 means
// no limit.
QSizeF MessageRow::_layoutPiece(Piece &piece, qreal maxWidth, int maxLines)
{
    // Line breaks in the text break lines; everything else is shown as written, never as markup.
    QString shown = piece.text;
    // QTextLayout breaks at this separator, not at a newline. One character replaces one, so
    // offsets in the layout stay valid in piece.text, which keeps its newlines for copying.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    piece.layout.setText(shown);
    QList<QTextLayout::FormatRange> formats;
    for (const auto &[start, length] : piece.links) {
        QTextCharFormat link;
        link.setForeground(QColor(0x1565C0));
        link.setFontUnderline(true);
        formats.append({start, length, link});
    }
    piece.layout.setFormats(formats);

    qreal y = 0;
    qreal width = 0;
    int lines = 0;
    piece.layout.beginLayout();
    for (QTextLine line = piece.layout.createLine(); line.isValid(); line = piece.layout.createLine()) {
        line.setLineWidth(maxWidth);
        const qreal pitch = piece.linePitch > 0 ? piece.linePitch : line.height();
        line.setPosition(QPointF(0, y + (pitch - line.height()) / 2));
        y += pitch;
        // The width the text really takes, so a short message gets a narrow bubble.
        width = std::max(width, line.naturalTextWidth());
        ++lines;
        // Only when text is left over after the last allowed line; a name that just fills its
        // lines stays whole.
        if (maxLines > 0 && lines == maxLines && line.textStart() + line.textLength() < shown.size()) {
            piece.layout.endLayout();
            // Everything from this line's start is squeezed into one line. If line two starts at
            // 18, the first 18 characters stay and the rest is elided. Newlines become spaces, as
            // they would open further lines.
            const QString rest = piece.text.mid(line.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' '));
            piece.text = piece.text.left(line.textStart())
                         + QFontMetricsF(piece.layout.font()).elidedText(rest, Qt::ElideRight, maxWidth);
            // No limit this time, so the call cannot repeat itself.
            return _layoutPiece(piece, maxWidth, 0);
        }
    }
    piece.layout.endLayout();
    piece.size = QSizeF(std::ceil(width), std::ceil(y));
    return piece.size;
}

// Stacks the separator, if any, above the content and sets _height, gap to the next row included.
// imageHeight matters for picture rows only.
void MessageRow::layout(const RowMetrics &metrics, int imageHeight)
{
    qreal top = 0;
    if (_separator) {
        Piece &separator = *_pieces.front();
        const QSizeF size = _layoutPiece(separator, metrics.listWidth - 2 * kSidePadding, 0);
        separator.origin = QPointF((metrics.listWidth - size.width()) / 2, 0);
        top = size.height() + kSeparatorGap;
    }
    // Each kind fills only some of these, and an empty rectangle is how painting knows that a part
    // is absent.
    _bubble = _avatar = _image = _card = QRectF();
    switch (_kind) {
    case BubbleKind::Hidden:
        _height = _separator ? top : 0;
        return;
    case BubbleKind::Recalled:
    case BubbleKind::SystemNotice:
        _layoutPill(metrics, top);
        return;
    default:
        _layoutBubbleRow(metrics, top, imageHeight);
    }
}

// The pill hugs its text and is centred: in a list 400 wide, text of 100 by 15 gives a pill of 124
// by 23 with its left edge at 138. The text is the last piece, whether or not a separator precedes
// it.
void MessageRow::_layoutPill(const RowMetrics &metrics, qreal top)
{
    Piece &text = *_pieces.back();
    const QSizeF size = _layoutPiece(text, metrics.listWidth - 2 * kSidePadding - 2 * kPillPaddingX, 0);
    const QSizeF pill(size.width() + 2 * kPillPaddingX, size.height() + 2 * kPillPaddingY);
    _bubble = QRectF(QPointF((metrics.listWidth - pill.width()) / 2, top), pill);
    text.origin = _bubble.topLeft() + QPointF(kPillPaddingX, kPillPaddingY);
    _height = _bubble.bottom() + kPillRowSpacing;
}

void MessageRow::_layoutBubbleRow(const RowMetrics &metrics, qreal top, int imageHeight)
{
    const bool fromService = _message.isFromService();
    // The floor keeps the width usable when the list is very narrow.
    const qreal contentMax = std::max<qreal>(metrics.bubbleMaxWidth - 2 * kBubblePaddingX, 40);
    const int first = _separator ? 1 : 0;
    QSizeF content;
    if (_kind == BubbleKind::Image) {
        content = QSizeF(kImageWidth, imageHeight);
    } else if (_kind == BubbleKind::File) {
        // For a contentMax of 268 this leaves 204, capped to 200. For the smallest, 40, it would
        // be -24, hence the floor of 20 below.
        const qreal nameMax = std::min(kCardNameMaxWidth, contentMax - kCardIcon - 8 - 2 * kCardPadding);
        const QSizeF name = _layoutPiece(*_pieces[first], std::max<qreal>(nameMax, 20), 2);
        const QSizeF hint = _layoutPiece(*_pieces[first + 1], std::max<qreal>(nameMax, 20), 0);
        // A name of 16 and a hint of 13 make 33 with the gap, less than the icon's 36, so the card
        // is then 56 high.
        const qreal textHeight = name.height() + 4 + hint.height();
        content = QSizeF(2 * kCardPadding + kCardIcon + 8 + std::max(name.width(), hint.width()),
                         2 * kCardPadding + std::max(kCardIcon, textHeight));
    } else {
        content = _layoutPiece(*_pieces[first], contentMax, 0);
    }

    // A picture fills its bubble's rectangle to the edge; other kinds keep padding around the
    // content.
    const bool padded = _kind != BubbleKind::Image;
    const QSizeF bubble = padded ? content + QSizeF(2 * kBubblePaddingX, 2 * kBubblePaddingY) : content;
    if (fromService) {
        _avatar = QRectF(kSidePadding, top, kAvatarSize, kAvatarSize);
        _bubble = QRectF(QPointF(_avatar.right() + kAvatarGap, top), bubble);
    } else {
        _avatar = QRectF(metrics.listWidth - kSidePadding - kAvatarSize, top, kAvatarSize, kAvatarSize);
        _bubble = QRectF(QPointF(_avatar.left() - kAvatarGap - bubble.width(), top), bubble);
    }
    const QRectF inner = padded ? _bubble.adjusted(kBubblePaddingX, kBubblePaddingY, -kBubblePaddingX, -kBubblePaddingY)
                                : _bubble;
    if (_kind == BubbleKind::Image) {
        _image = inner;
    } else if (_kind == BubbleKind::File) {
        _card = inner;
        const qreal textLeft = _card.left() + kCardPadding + kCardIcon + 8;
        Piece &name = *_pieces[first];
        Piece &hint = *_pieces[first + 1];
        // Centres name and hint as one block beside the icon, using the sizes just stored in the
        // pieces.
        const qreal textTop = _card.center().y() - (name.size.height() + 4 + hint.size.height()) / 2;
        name.origin = QPointF(textLeft, textTop);
        hint.origin = QPointF(textLeft, textTop + name.size.height() + 4);
    } else {
        _pieces[first]->origin = inner.topLeft();
    }
    // A very low picture may end above the avatar's lower edge, and then the avatar decides the
    // height.
    _height = std::max(_bubble.bottom(), _avatar.bottom()) + kBubbleRowSpacing;
}

QRectF MessageRow::imageRect() const
{
    return _image;
}

QRectF MessageRow::fileCardRect() const
{
    return _card;
}

// Bubble and avatar go first, as the text lies on top. Both selection ends must be given, start
// before end, or nothing is marked.
void MessageRow::paint(QPainter &painter, std::optional<TextPoint> selectionStart,
                       std::optional<TextPoint> selectionEnd, qsizetype rowIndex) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    _paintBubble(painter);
    _paintAvatar(painter);
    for (int i = 0; i < pieceCount(); ++i) {
        const Piece &piece = *_pieces[i];
        painter.setPen(piece.colour);
        QList<QTextLayout::FormatRange> selections;
        const TextPoint here{rowIndex, i, 0};
        const TextPoint hereEnd{rowIndex, i, int(piece.text.size())};
        if (selectionStart && selectionEnd && *selectionStart <= hereEnd && here <= *selectionEnd) {
            // Cuts the selection to this piece: one that starts at 4 and ends in a later row marks
            // 4 to 10 in a piece of 10 characters. One that merely touches the edge comes out
            // empty and is dropped.
            const int from = std::max(*selectionStart, here).offset;
            const int to = std::min(*selectionEnd, hereEnd).offset;
            if (to > from) {
                QTextCharFormat selected;
                selected.setBackground(kSelection);
                selections.append({from, to - from, selected});
            }
        }
        piece.layout.draw(&painter, piece.origin, selections);
    }
}

void MessageRow::_paintBubble(QPainter &painter) const
{
    if (_bubble.isEmpty() || _kind == BubbleKind::Image)
        return;
    if (_kind == BubbleKind::Recalled || _kind == BubbleKind::SystemNotice) {
        QPainterPath pill;
        pill.addRoundedRect(_bubble, 12, 12);
        painter.fillPath(pill, QColor(0, 0, 0, 13));
        return;
    }
    const bool fromService = _message.isFromService();
    const QPainterPath shape = bubblePath(_bubble, fromService);
    // Two faint copies shifted down act as the shadow; the bubble painted over them leaves only
    // their lower rim in sight.
    painter.fillPath(shape.translated(0, 2), QColor(0, 0, 0, 8));
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 10));
    painter.fillPath(shape, fromService ? QColor(Qt::white) : QColor(0x95EC69));
    painter.setPen(QPen(QColor(0, 0, 0, 15), 1));
    painter.drawPath(shape);
    if (_kind == BubbleKind::File) {
        QPainterPath card;
        card.addRoundedRect(_card, 8, 8);
        painter.fillPath(card, fromService ? QColor(0xF0F4F8) : QColor(0xE8F5E9));
        const message_rules::FileStyle style = message_rules::fileStyle(_fileName);
        painter.setFont(theme::iconFont(int(kCardIcon)));
        painter.setPen(QColor::fromRgba(style.colour));
        const QRectF icon(_card.left() + kCardPadding, _card.center().y() - kCardIcon / 2, kCardIcon, kCardIcon);
        painter.drawText(icon, Qt::AlignCenter, QString(chat_icons::fileIcon(style.icon)));
    }
}

void MessageRow::_paintAvatar(QPainter &painter) const
{
    if (_avatar.isEmpty())
        return;
    const bool fromService = _message.isFromService();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fromService ? QColor(theme::kPrimary) : QColor(0xCFD8DC));
    painter.drawEllipse(_avatar);
    // A brush left set would fill the next bubble's outline if the same painter goes on to another
    // row.
    painter.setBrush(Qt::NoBrush);
    painter.setFont(theme::iconFont(22));
    painter.setPen(fromService ? QColor(Qt::white) : QColor(0x78909C));
    painter.drawText(_avatar, Qt::AlignCenter, QString(fromService ? theme::icon::kSupportAgent : chat_icons::kPerson));
}

QString MessageRow::pieceText(int piece) const
{
    return _pieces[piece]->text;
}

QRectF MessageRow::pieceRect(int piece) const
{
    return QRectF(_pieces[piece]->origin, _pieces[piece]->size);
}

// Finds a text position for whatever point a drag reaches. Above a piece means its start, below
// the last piece the end of that one. With pieces at y 0 to 15 and 35 to 58, a point at y 20 gives
// offset 0 of the second.
TextPoint MessageRow::textPointAt(QPointF point, qsizetype rowIndex) const
{
    for (int i = 0; i < pieceCount(); ++i) {
        const Piece &piece = *_pieces[i];
        const QRectF rect = pieceRect(i);
        if (point.y() < rect.top())
            return {rowIndex, i, 0};
        if (point.y() >= rect.bottom())
            continue;
        const QPointF local = point - piece.origin;
        for (int l = 0; l < piece.layout.lineCount(); ++l) {
            const QTextLine line = piece.layout.lineAt(l);
            // The last line also takes points in the strip that pitch and rounding leave beneath
            // it.
            if (local.y() < line.y() + line.height() || l == piece.layout.lineCount() - 1)
                return {rowIndex, i, line.xToCursor(local.x())};
        }
    }
    // A picture without a separator has no text; piece 0 named here does not exist, so check
    // pieceCount() before using it.
    if (_pieces.empty())
        return {rowIndex, 0, 0};
    return {rowIndex, pieceCount() - 1, int(_pieces.back()->text.size())};
}

// Half way down the line, so that textPointAt finds the same line again.
QPointF MessageRow::pointOf(int piece, int offset) const
{
    const Piece &p = *_pieces[piece];
    const QTextLine line = p.layout.lineForTextPosition(offset);
    return p.origin + QPointF(line.cursorToX(offset), line.y() + line.height() / 2);
}

QString MessageRow::linkAt(QPointF point) const
{
    for (const auto &piece : _pieces) {
        if (piece->links.isEmpty() || !QRectF(piece->origin, piece->size).contains(point))
            continue;
        const QPointF local = point - piece->origin;
        for (int l = 0; l < piece->layout.lineCount(); ++l) {
            const QTextLine line = piece->layout.lineAt(l);
            // Empty space to the right of a short line is no link.
            if (!line.naturalTextRect().contains(local))
                continue;
            // Asks for the character under the point, not the nearest gap. For a link at 4 with
            // length 12, the right half of its last character, 15, would otherwise read as 16 and
            // miss.
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            for (const auto &[start, length] : piece->links)
                if (at >= start && at < start + length)
                    return piece->text.mid(start, length);
        }
    }
    return {};
}

int MessageRow::linkCount() const
{
    int count = 0;
    for (const auto &piece : _pieces)
        count += int(piece->links.size());
    return count;
}

// Links are numbered from 0 through the pieces in order, as linkCount and linkRect do. Each piece
// passed takes its own count off the number; one past the end gives an empty string.
QString MessageRow::linkText(int link) const
{
    for (const auto &piece : _pieces) {
        if (link < piece->links.size())
            return piece->text.mid(piece->links.at(link).first, piece->links.at(link).second);
        link -= int(piece->links.size());
    }
    return {};
}

// One box around the link, even when it wraps. For a link at 10 with length 20 and a first line of
// 16 characters, it joins 10 to 16 there with 16 to 30 on the next line.
QRectF MessageRow::linkRect(int link) const
{
    for (const auto &piece : _pieces) {
        if (link >= piece->links.size()) {
            link -= int(piece->links.size());
            continue;
        }
        const auto [start, length] = piece->links.at(link);
        QRectF box;
        for (int l = 0; l < piece->layout.lineCount(); ++l) {
            const QTextLine line = piece->layout.lineAt(l);
            const int from = std::max(start, line.textStart());
            const int to = std::min(start + length, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const qreal left = line.cursorToX(from);
            const qreal right = line.cursorToX(to);
            // In right-to-left text the end lies left of the start, so the two are put in order
            // first.
            box |= QRectF(QPointF(std::min(left, right), line.y()), QPointF(std::max(left, right), line.y() + line.height()));
        }
        return box.translated(piece->origin);
    }
    return {};
}
