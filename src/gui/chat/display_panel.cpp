/*
 * Turns the server's HTML into a column of labels and pictures on a painted white card inside a
 * vertical scroll area. setContent() remembers the HTML and hands over to _buildCard(), which
 * discards the old card and builds a whole new one; nothing is patched in place.
 * buildHtmlContent() splits the HTML into blocks, spanLabel() makes a label of each text block,
 * and Card paints only the background behind them. _card is null whenever the content is empty.
 */
#include "gui/chat/display_panel.h"

#include "core/chat/html_content.h"
#include "gui/chat/cs_network_image.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace html_content;

namespace {

const QColor kPanelBackground(0xF5, 0xF7, 0xFA);
const QColor kCardBorder(0xE6, 0xE9, 0xEE);
constexpr qreal kCardRadius = 12;
constexpr qreal kImageRadius = 8;
// Shared by Card's painting and the layout margins in _buildCard(), so the text keeps its distance
// from the white edge when this changes. The top inset is a separate 1 in both places.
constexpr int kShadowDepth = 3;
// Far beyond any heading; a server's "font-size:5000px" would otherwise push everything out of sight.
constexpr int kLargestShownSize = 96;

// White, rounded, with a faint border and a soft shadow drawn inside its margin.
class Card : public QWidget
{
public:
    explicit Card(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("displayCard"));
        setAccessibleName(QStringLiteral("展示内容"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(kShadowDepth, 1, -kShadowDepth, -kShadowDepth);
        for (int i = kShadowDepth; i > 0; --i) {
            QPainterPath shadow;
            // Three faint fills overlap, so the shadow is darkest next to the card and fades
            // outwards. The offsets push it down: the widest layer (i = 3) rises 1 pixel above the
            // card, while the narrowest (i = 1) starts 1 pixel below its top.
            shadow.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 1), kCardRadius + i, kCardRadius + i);
            painter.fillPath(shadow, QColor(0, 0, 0, 6));
        }
        QPainterPath outline;
        // Half a pixel inwards puts the 1 pixel pen on pixel centres, which keeps the antialiased
        // border from smearing over two rows.
        outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        painter.fillPath(outline, Qt::white);
        painter.setPen(QPen(kCardBorder, 1));
        painter.drawPath(outline);
    }
};

Qt::Alignment qtAlignment(Alignment alignment)
{
    switch (alignment) {
    case Alignment::Center:
        return Qt::AlignHCenter;
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Justify:
        return Qt::AlignJustify;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

// The span's text escaped into a paragraph of our own making: line height is the one thing a plain
// label cannot do. Nothing of the server's markup gets through.
QString spanHtml(const TextSpan &span)
{
    // Escaping comes before the line breaks; the other way round the <br> tags would be escaped
    // too and show as text.
    QString text = span.text.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // The text goes in last, so a "%1" or "%2" inside it is not taken for a placeholder. A line
    // height of 1.5 becomes "150%".
    return QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1%;\">%2</p>")
        .arg(qRound(span.lineHeight * 100))
        .arg(text);
}

QLabel *spanLabel(const TextSpan &span, Alignment alignment, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(spanHtml(span));
    label->setAccessibleName(span.text);
    label->setWordWrap(true);
    label->setAlignment(qtAlignment(alignment) | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setOpenExternalLinks(false);
    label->setContextMenuPolicy(Qt::DefaultContextMenu);
    // A size of 0 is raised to 1 and one of 5000 cut to 96.
    theme::setText(label, qBound(1, span.size, kLargestShownSize), span.bold ? QFont::Bold : QFont::Normal,
                   QColor::fromRgba(span.color));
    // Starts from the font as theme::setText() left it, so that adding italic and underline does
    // not undo what was set there.
    QFont font = label->font();
    font.setItalic(span.italic);
    font.setUnderline(span.underline);
    label->setFont(font);
    return label;
}

} // namespace

DisplayPanel::DisplayPanel(QString chatBaseUrl, QWidget *parent) : QWidget(parent), _chatBaseUrl(std::move(chatBaseUrl))
{
    setObjectName(QStringLiteral("displayPanel"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPanelBackground);
    setPalette(palette);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A Tab stop, so the keyboard can scroll a long card; named as the empty conversation calls it.
    _scroll->setAccessibleName(QStringLiteral("展示内容"));
    accessibility::showFocusRing(_scroll, 0);
    auto *page = new QWidget(_scroll);
    page->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _column = new QVBoxLayout(page);
    _column->setContentsMargins(12, 8, 12, 8);
    // The stretch stays last: _buildCard() inserts the card before it at index 0, which holds a
    // short card at the top.
    _column->addStretch(1);
    _scroll->setWidget(page);
    layout->addWidget(_scroll);
}

void DisplayPanel::setContent(const QString &html)
{
    // _built lets the first call through even when `html` is empty and so equals the initial
    // _content.
    if (_built && html == _content)
        return;
    _built = true;
    _content = html;
    _buildCard();
}

void DisplayPanel::_buildCard()
{
    // Deletes the labels and pictures along with the card, their parent. The pointer is cleared at
    // once because the return for empty content leaves it as it is.
    delete _card;
    _card = nullptr;
    if (_content.isEmpty())
        return;

    _card = new Card(_column->parentWidget());
    auto *blocks = new QVBoxLayout(_card);
    blocks->setContentsMargins(16 + kShadowDepth, 8 + 1, 16 + kShadowDepth, 8 + kShadowDepth);
    // Every gap comes from the blocks' own addSpacing() calls, and neighbours add up: a paragraph
    // followed by an image stands 12 + 12 = 24 pixels apart.
    blocks->setSpacing(0);
    for (const Block &block : buildHtmlContent(_content, _chatBaseUrl)) {
        switch (block.kind) {
        case Block::Kind::Heading:
            blocks->addSpacing(8);
            blocks->addWidget(spanLabel(block.span, block.alignment, _card));
            blocks->addSpacing(12);
            break;
        case Block::Kind::Paragraph:
            blocks->addWidget(spanLabel(block.span, block.alignment, _card));
            blocks->addSpacing(12);
            break;
        case Block::Kind::Image: {
            auto *image = new CsNetworkImage(block.imageUrl, std::nullopt, CsNetworkImage::Fit::Contain, _card);
            image->setCornerRadius(kImageRadius);
            blocks->addSpacing(12);
            blocks->addWidget(image, 0, Qt::AlignLeft);
            blocks->addSpacing(12);
            break;
        }
        case Block::Kind::PlainText:
            blocks->addWidget(spanLabel(block.span, Alignment::Left, _card));
            break;
        }
    }
    _column->insertWidget(0, _card);
}
