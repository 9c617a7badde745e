#pragma once

#include <QPushButton>
#include <QWidget>

// A blue button inside a red frame whose opacity pulses with the page's blink animation.
class BlinkButton : public QPushButton
{
    Q_OBJECT
public:
    BlinkButton(const QString &text, QWidget *parent = nullptr);
    void setFrameOpacity(qreal opacity);
    qreal frameOpacity() const { return _frameOpacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal _frameOpacity = 1.0;
};

// The column of side buttons at the window's top-right: "联系客服", "软件售后", "我的订单".
class SideButtonArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 180;

    explicit SideButtonArea(QWidget *parent = nullptr);

    BlinkButton *chatButton() const { return _chat; }
    BlinkButton *afterSalesButton() const { return _afterSales; }
    BlinkButton *ordersButton() const { return _orders; }

    void setFrameOpacity(qreal opacity);

private:
    BlinkButton *_chat;
    BlinkButton *_afterSales;
    BlinkButton *_orders;
};
