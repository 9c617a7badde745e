#pragma once

#include "core/chat/cs_message.h"
#include "core/chat/message_rules.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

// A place in the conversation's text: which row, which run of text in it, and which character.
// Positions order as the text reads, so a selection is simply the span between two of them.
struct TextPoint
{
    qsizetype row = 0;
    int piece = 0;
    int offset = 0;
    auto operator<=>(const TextPoint &) const = default;
};

// What a row is drawn with; one per list, so every row agrees.
struct RowMetrics
{
    int listWidth = 0;
    int bubbleMaxWidth = 0;
};

// One message of the conversation drawn without a widget: its separator, its avatar and its bubble, laid
// out for a width and painted on demand. The text in it (separator, notices, message text, file name) is
// held as plain runs, never read as markup, and each run can be selected and hit-tested.
class MessageRow
{
public:
    MessageRow(const CsMessage &message, std::optional<QString> separator, const QString &chatBaseUrl);
    ~MessageRow();

    const CsMessage &message() const { return _message; }
    message_rules::BubbleKind kind() const { return _kind; }
    const std::optional<QString> &separator() const { return _separator; }
    // The address an image or file card stands for, on the chat server when it was a path.
    const QString &address() const { return _address; }
    const QString &fileName() const { return _fileName; }

    void layout(const RowMetrics &metrics, int imageHeight);
    qreal height() const { return _height; }

    // Row coordinates.
    QRectF bubbleRect() const { return _bubble; }
    QRectF imageRect() const;
    QRectF fileCardRect() const;
    void paint(QPainter &painter, std::optional<TextPoint> selectionStart, std::optional<TextPoint> selectionEnd,
               qsizetype rowIndex) const;

    int pieceCount() const { return int(_pieces.size()); }
    QString pieceText(int piece) const;
    QRectF pieceRect(int piece) const;
    // The text position nearest to `point` (row coordinates) in reading order.
    TextPoint textPointAt(QPointF point, qsizetype rowIndex) const;
    // The row-coordinate point of a character, for tests that drag over text as a user would.
    QPointF pointOf(int piece, int offset) const;
    // The link under the point, "" when none.
    QString linkAt(QPointF point) const;
    // The links of the row in reading order: the address each reads and the box around it (row
    // coordinates; a link that wraps gets the box around all its lines).
    int linkCount() const;
    QString linkText(int link) const;
    QRectF linkRect(int link) const;

private:
    struct Piece;

    void _addPiece(const QString &text, const QFont &font, const QColor &colour,
                   const QList<message_rules::TextSpan> &spans = {});
    QSizeF _layoutPiece(Piece &piece, qreal maxWidth, int maxLines);
    void _layoutBubbleRow(const RowMetrics &metrics, qreal top, int imageHeight);
    void _layoutPill(const RowMetrics &metrics, qreal top);
    void _paintBubble(QPainter &painter) const;
    void _paintAvatar(QPainter &painter) const;

    CsMessage _message;
    message_rules::BubbleKind _kind;
    std::optional<QString> _separator;
    QString _address;
    QString _fileName;
    std::vector<std::unique_ptr<Piece>> _pieces;
    QRectF _bubble;
    QRectF _avatar;
    QRectF _image;
    QRectF _card;
    qreal _height = 0;
};
