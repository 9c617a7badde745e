#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;
class Spinner;

// The parts of the coupon popup that paint themselves.

// "立即领取 >": a light-gold pill with a red glow below it; grey and "已过期" once the offer has ended.
// The widget leaves room around the pill for its glow and its pulse; only the pill takes clicks.
class ClaimButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kPillWidth = 220;
    static constexpr int kPillHeight = 54;
    static constexpr int kRoom = 12;

    explicit ClaimButton(QWidget *parent = nullptr);

    void setExpired(bool expired);
    bool isExpired() const { return _expired; }
    QRectF pill() const;

    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool _expired = false;
};

// The ticket: its outline, and in it either a spinner or "¥ " with the amount, the two on one
// baseline; the countdown line sits in the ticket as a child placed by the popup.
class TicketView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 270;
    static constexpr int kHeight = 160;

    explicit TicketView(QWidget *parent = nullptr);

    void setAmount(const QString &amount);
    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    Spinner *spinner() const { return _spinner; }
    // The text the ticket shows, "" while the spinner turns.
    QString shownAmount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _showName();

    QString _amount;
    bool _loading = true;
    Spinner *_spinner;
};
