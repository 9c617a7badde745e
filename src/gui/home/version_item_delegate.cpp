/*
 * Draws and measures the rows of a combo box's open list. Each paint asks the box for its current
 * index, so the green look marks the chosen row, while hover only adds a background. The price is
 * placed first and the name is elided into what remains; the size hint reserves width for the same
 * margins and price.
 */
#include "gui/home/version_item_delegate.h"

#include "gui/home/selection_controls.h"
#include "gui/theme.h"

#include <QComboBox>
#include <QPainter>

namespace {

constexpr int kRowHeight = 40;
constexpr int kDot = 8;

} // namespace

// The box is also the QObject parent, so it owns the delegate and the raw pointer needs no cleanup
// here.
VersionItemDelegate::VersionItemDelegate(QComboBox *box) : QStyledItemDelegate(box), _box(box) {}

void VersionItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = index.row() == _box->currentIndex();
    const QColor green(theme::kAccentGreen);
    const QColor grey(theme::kQuietText);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, QColor(0xf1f5f9));

    const QPointF dot(option.rect.left() + 18, option.rect.center().y() + 0.5);
    if (selected) {
        // Three translucent discs with radii 10, 8 and 6 overlap, so the glow gets denser towards
        // the dot, which is drawn last on top.
        for (int i = 3; i >= 1; --i) {
            QColor glow = green;
            glow.setAlphaF(0.12);
            painter->setBrush(glow);
            painter->setPen(Qt::NoPen);
            painter->drawEllipse(dot, kDot / 2.0 + 2 * i, kDot / 2.0 + 2 * i);
        }
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? green : QColor(0xc7ccd1));
    painter->drawEllipse(dot, kDot / 2.0, kDot / 2.0);

    QFont font = option.font;
    // Product names keep the kerning of their Latin letters, however the box draws its hint.
    font.setStyleStrategy(QFont::PreferDefault);
    font.setPixelSize(16);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    painter->setFont(font);
    QRect textArea = option.rect.adjusted(36, 0, -14, 0);
    const QString price = index.data(VersionBox::kPriceRole).toString();
    if (!price.isEmpty()) {
        QFont priceFont = font;
        priceFont.setWeight(QFont::Normal);
        painter->setFont(priceFont);
        painter->setPen(QColor(theme::kPriceText));
        painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignRight, price);
        // With a text area from 36 to 285 and a price 60 wide, the right edge moves to 213,
        // leaving 178 pixels for the name.
        textArea.setRight(textArea.right() - QFontMetrics(priceFont).horizontalAdvance(price) - 12);
        painter->setFont(font);
    }
    painter->setPen(selected ? green : grey);
    painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    textArea.width()));
    painter->restore();
}

QSize VersionItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString price = index.data(VersionBox::kPriceRole).toString();
    QFont priceFont = option.font;
    priceFont.setPixelSize(16);
    const int priceWidth = price.isEmpty() ? 0 : QFontMetrics(priceFont).horizontalAdvance(price) + 12;
    // The 50 is the 36 left and 14 right margin used in paint; change them together.
    return {QStyledItemDelegate::sizeHint(option, index).width() + 50 + priceWidth, kRowHeight};
}
