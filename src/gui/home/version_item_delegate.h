#pragma once

#include <QStyledItemDelegate>

class QComboBox;

// Items of the open version list: a dot, the name and the price at the right; the selected version in
// green with a soft glow around its dot, the others in a grey that still reads well.
class VersionItemDelegate : public QStyledItemDelegate
{
public:
    explicit VersionItemDelegate(QComboBox *box);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QComboBox *_box;
};
