#include "gui/home/version_item_delegate.h"

#include "gui/theme.h"

#include <QComboBox>
#include <QPainter>

namespace {

constexpr int kRowHeight = 40;
constexpr int kDot = 8;

} // namespace

VersionItemDelegate::VersionItemDelegate(QComboBox *box) : QStyledItemDelegate(box), _box(box) {}

void VersionItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = index.row() == _box->currentIndex();
    const QColor green(theme::kAccentGreen);
    const QColor grey(0x9aa3ad);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, QColor(0xf1f5f9));

    const QPointF dot(option.rect.left() + 18, option.rect.center().y() + 0.5);
    if (selected) {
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
    font.setPixelSize(16);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(selected ? green : grey);
    painter->drawText(option.rect.adjusted(36, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize VersionItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width() + 44, kRowHeight};
}
