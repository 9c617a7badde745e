#pragma once

#include "gui/home/panel_parts.h"

// The left half of the payment panel: what the purchase brings, six privileges under a title pill, and
// three links to the help the buyer has: the chat, the after-sales picture and the orders.
class PrivilegesCard : public panel::GradientBox
{
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    explicit PrivilegesCard(QWidget *parent);

signals:
    // "在线客服"
    void chatRequested();
    // "专业售后"
    void afterSalesRequested();
    // "帮助中心": the orders, where a bought installer can be downloaded again.
    void ordersRequested();
};
