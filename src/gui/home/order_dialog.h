#pragma once

#include "pages/home/order_lookup.h"

#include <QPointer>
#include <QWidget>

class OrderTable;
class QLabel;
class QLineEdit;
class QPushButton;
class Spinner;

// "我的订单": the panel over the page with the phone query and the orders found. It draws its
// OrderLookup and hands it whatever the user does; the lookup decides, including when it goes.
class OrderDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 750;
    static constexpr int kMaxHeight = 550;

    explicit OrderDialog(OrderLookup &lookup, QWidget *parent = nullptr);

    void refresh();

    QLineEdit *phoneField() const { return _phoneField; }
    QPushButton *queryButton() const { return _queryButton; }
    QPushButton *closeButton() const { return _closeButton; }
    QWidget *resultSpinner() const { return _resultSpinner; }
    // The icon and text of the empty states.
    QWidget *emptyState() const { return _emptyState; }
    QLabel *emptyIcon() const { return _emptyIcon; }
    QLabel *emptyText() const { return _emptyText; }
    OrderTable *table() const { return _table; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_buildHeader();
    QWidget *_buildQueryInputSection();
    QWidget *_buildQueryResultSection();

    QPointer<OrderLookup> _lookup;
    QLineEdit *_phoneField = nullptr;
    QPushButton *_queryButton = nullptr;
    Spinner *_querySpinner = nullptr;
    QPushButton *_closeButton = nullptr;
    QWidget *_resultSpinner = nullptr;
    QWidget *_emptyState = nullptr;
    QLabel *_emptyIcon = nullptr;
    QLabel *_emptyText = nullptr;
    OrderTable *_table = nullptr;
};
