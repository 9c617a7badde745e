#pragma once

#include <QStyledItemDelegate>

class QComboBox;

// Items of the open version list: a dot and the name; the selected version in green with a soft
// glow around its dot, the others in grey.
class VersionItemDelegate : public QStyledItemDelegate
{
public:
    explicit VersionItemDelegate(QComboBox *box);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QComboBox *_box;
};
