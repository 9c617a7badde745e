/*
 * Builds the scrolling list of orders under its header row. setOrders() is the way in: a list
 * equal to the one shown only refreshes its download cells, while a different one gets a whole new
 * content widget with rows from _buildRow(). The row, name and cell lists hold plain pointers into
 * the current content, so they are emptied and refilled together with it. Header and rows are laid
 * out by the same columns() function, which keeps them in line. Both paths end in _fitHeight(),
 * which makes the table as high as its content up to a limit.
 */
#include "gui/home/order_table.h"

#include "gui/home/order_download_cell.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/settle_layouts.h"
#include "pages/home/order_lookup.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

const QColor kBorder(0xbbdefb);
const QColor kHover(0xe3f2fd);
const QColor kDivider(0xeef2f6);
const QColor kInk(0x37414b);
constexpr int kRowInset = 16;
constexpr int kColumnGap = 24;
// Tooltips show the whole name, but a name is not a document.
constexpr int kMaxTooltipChars = 300;

// The columns side by side at their widths, the room left over shared out between them.
QHBoxLayout *columns(QWidget *row, const std::array<QWidget *, 4> &cells, int verticalInset)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowInset, verticalInset, kRowInset, verticalInset);
    // The gaps come from the spacers below. Each prefers 24 pixels but may grow or shrink, while
    // the columns keep their widths: 550 for the four, 654 with three gaps and the two insets of
    // 16.
    layout->setSpacing(0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            layout->addSpacerItem(new QSpacerItem(kColumnGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        cells[i]->setFixedWidth(OrderTable::kColumnWidths[i]);
        layout->addWidget(cells[i], 0, Qt::AlignVCenter);
    }
    return layout;
}

QLabel *plainLabel(const QString &text, int px, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that a string from the server containing tags is not taken for rich
    // text.
    label->setTextFormat(Qt::PlainText);
    theme::setText(label, px, weight, colour);
    label->setText(text);
    return label;
}

// A whole text as a tooltip that shows it literally, tags and all.
QString plainTooltip(QString text)
{
    // A text of exactly 300 characters stays whole; one of 301 becomes its first 300 and an
    // ellipsis.
    if (text.size() > kMaxTooltipChars)
        text = text.left(kMaxTooltipChars) + QChar(0x2026);
    // Qt takes a tooltip that looks like markup for rich text. Converting escapes the tags, and
    // the result, being rich text, also wraps over several lines.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

class HeaderRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(theme::kPrimary)); }
};

// A row tinted while the pointer is over it.
class OrderRow : public QWidget
{
public:
    // With this attribute Qt repaints the row when the pointer enters or leaves. Without it the
    // tint tested in paintEvent() would not follow the pointer.
    explicit OrderRow(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (underMouse())
            painter.fillRect(rect(), kHover);
        painter.fillRect(QRect(0, height() - 1, width(), 1), kDivider);
    }
};

// "查看教程": a small light blue chip.
class TutorialChip : public QAbstractButton
{
public:
    explicit TutorialChip(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("查看教程"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        theme::setText(this, 12, QFont::DemiBold, QColor(theme::kPrimary));
        // Measured in the font set just above, so this has to come after it. The extra 20 pixels
        // leave 10 on either side of the text.
        setFixedSize(fontMetrics().horizontalAdvance(text()) + 20, 26);
        accessibility::pressOnEnter(this);
        // 13 is half of the chip's height of 26, the same rounding that paintEvent() draws.
        accessibility::showFocusRing(this, 13);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath chip;
        chip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
        painter.fillPath(chip, isDown() ? QColor(0xbbdefb) : underMouse() ? QColor(0xd6eafc) : kHover);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

OrderTable::OrderTable(OrderLookup &lookup, QWidget *parent) : QWidget(parent), _lookup(&lookup)
{
    auto *frame = new QVBoxLayout(this);
    // One pixel on each side keeps the content off the border drawn in paintEvent(); _fitHeight()
    // adds these two pixels to the height.
    frame->setContentsMargins(1, 1, 1, 1);
    frame->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the white box painted by the table show through the viewport.
    _scroll->viewport()->setAutoFillBackground(false);
    frame->addWidget(_scroll);
}

// Lays the text out line by line and stops after two. A text that fits on one line comes back
// without a line break.
QString OrderTable::twoLines(const QString &text, const QFont &font, int width)
{
    // Line breaks from the server would only steal one of the two lines.
    QString flat = text;
    // Each character is replaced by one space, so a Windows line break becomes two spaces.
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line gets its length from this width, so the checks on textLength() must come after
        // it.
        line.setLineWidth(width);
        const bool last = i == 1;
        // The last line is cut from all the text that remains, not just from its own share, since
        // only a text that is too wide gets an ellipsis. With 50 characters and a second line that
        // starts at 20 and holds 18, 38 is less than 50, so everything from 20 on is handed to
        // elidedText().
        if (last && line.textStart() + line.textLength() < flat.size())
            lines.append(QFontMetrics(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
        else
            lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

QWidget *OrderTable::_buildRow(const OrderRecord &order, QWidget *parent)
{
    auto *row = new OrderRow(parent);
    // The label is created empty because its text is cut with the metrics of its own font, which
    // plainLabel() sets first. The name below is done the same way.
    QLabel *phone = plainLabel(QString(), 13, QFont::Normal, kInk, row);
    phone->setText(phone->fontMetrics().elidedText(order.phone, Qt::ElideRight, kColumnWidths[0]));
    phone->setToolTip(plainTooltip(order.phone));
    QLabel *name = plainLabel(QString(), 13, QFont::DemiBold, kInk, row);
    name->setText(twoLines(order.name, name->font(), kColumnWidths[1]));
    name->setToolTip(plainTooltip(order.name));
    _names.append(name);

    // columns() fixes the width of whatever it is given. This holder takes that width, so the chip
    // keeps its own size at the left; the download cell gets a holder for the same reason.
    auto *tutorial = new QWidget(row);
    auto *tutorialLayout = new QHBoxLayout(tutorial);
    tutorialLayout->setContentsMargins(0, 0, 0, 0);
    auto *chip = new TutorialChip(tutorial);
    tutorialLayout->addWidget(chip);
    tutorialLayout->addStretch();
    // The address is captured by value because `order` is only a reference into the caller's list,
    // while the click comes much later.
    connect(chip, &QAbstractButton::clicked, this, [this, url = order.videoUrl] {
        if (_lookup)
            _lookup->openTutorialUrl(url);
    });

    // The download address is the key of the download, so two orders with the same address follow
    // the same one. The pointer is used unchecked here because setOrders() returns before building
    // any row when it is null.
    auto *cell = new OrderDownloadCell(_lookup->downloads(), order.downloadUrl, row);
    _cells.append(cell);
    auto *download = new QWidget(row);
    auto *downloadLayout = new QHBoxLayout(download);
    downloadLayout->setContentsMargins(0, 0, 0, 0);
    downloadLayout->addWidget(cell);
    downloadLayout->addStretch();

    columns(row, {phone, name, tutorial, download}, 10);
    return row;
}

void OrderTable::setOrders(const QList<OrderRecord> &orders)
{
    // The test of _content matters for the first call: an empty list equals the initial _shown,
    // yet the header still has to be built.
    if (orders == _shown && _content) {
        refreshCells();
        return;
    }
    _shown = orders;
    // These lists point into the old content, which setWidget() deletes further down.
    _rows.clear();
    _names.clear();
    _cells.clear();
    if (!_lookup)
        return;

    // Has no parent yet; the scroll area takes ownership in setWidget().
    _content = new QWidget();
    auto *list = new QVBoxLayout(_content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto *header = new HeaderRow(_content);
    std::array<QWidget *, 4> titles{};
    const std::array<QString, 4> texts{QStringLiteral("激活手机号"), QStringLiteral("软件版本"), QStringLiteral("安装教程"),
                                       QStringLiteral("下载地址")};
    for (std::size_t i = 0; i < titles.size(); ++i)
        titles[i] = plainLabel(texts[i], 13, QFont::Bold, Qt::white, header);
    columns(header, titles, 12);
    list->addWidget(header);
    for (const OrderRecord &order : orders) {
        QWidget *row = _buildRow(order, _content);
        _rows.append(row);
        list->addWidget(row);
    }
    // Takes up spare height, so that the rows stay at the top instead of spreading out.
    list->addStretch();
    // Replaces, and deletes, the rows shown before.
    _scroll->setWidget(_content);
    // The scroll area would paint it grey; the box below is white.
    _content->setAutoFillBackground(false);
    _fitHeight();
}

void OrderTable::refreshCells()
{
    for (OrderDownloadCell *cell : _cells)
        cell->refresh();
    // A running download's cell is taller than a button alone.
    _fitHeight();
}

// The content's height plus the two pixels of frame margin: 300 gives a table of 302, while 600 is
// held at 350 and scrolls.
void OrderTable::_fitHeight()
{
    if (!_content)
        return;
    // Comes before the size hint is read, as a refreshed cell may just have shown or hidden some
    // of its parts.
    settleLayouts(_content);
    // As high as the rows, up to the limit; beyond it the rows scroll.
    setFixedHeight(std::min(kMaxHeight, _content->sizeHint().height() + 2));
}

void OrderTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset puts the one-pixel border on pixel centres, where it is drawn sharp and
    // not spread over two rows.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(box, Qt::white);
    painter.setPen(QPen(kBorder, 1));
    painter.drawPath(box);
}
