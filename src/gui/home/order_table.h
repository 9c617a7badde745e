#pragma once

#include "core/orders/order_record.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>

class OrderDownloadCell;
class OrderLookup;
class QLabel;
class QScrollArea;

// The orders found, one row each under a blue header: phone number, product name, tutorial chip and
// download cell. Everything in a row comes from the server, so it is shown as plain text, cut to its
// column. A white box with a light blue border, scrolling both ways once the rows do not fit.
class OrderTable : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 350;
    static constexpr std::array<int, 4> kColumnWidths{120, 180, 90, 160};

    explicit OrderTable(OrderLookup &lookup, QWidget *parent = nullptr);

    // Rebuilds the rows when the orders differ from those shown; otherwise only the cells follow.
    void setOrders(const QList<OrderRecord> &orders);
    void refreshCells();

    QScrollArea *scrollArea() const { return _scroll; }
    QList<OrderDownloadCell *> cells() const { return _cells; }
    QList<QLabel *> nameLabels() const { return _names; }
    QList<QWidget *> rows() const { return _rows; }

    // At most two lines of `width`, the second cut with "…" when the text goes on.
    static QString twoLines(const QString &text, const QFont &font, int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_buildRow(const OrderRecord &order, QWidget *parent);
    void _fitHeight();

    QPointer<OrderLookup> _lookup;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QList<OrderRecord> _shown;
    QList<QWidget *> _rows;
    QList<QLabel *> _names;
    QList<OrderDownloadCell *> _cells;
};
