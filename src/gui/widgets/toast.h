#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <chrono>

// A short message floating over the page that goes away by itself.
class Toast : public QWidget
{
    Q_OBJECT
public:
    enum class Icon { None, Failure, Success };

    // Shows `text` over `page` for `duration`; a newer toast replaces one still shown. It sits centred at
    // three quarters of the page's height, or just above `keepClear` (page coordinates) when it would
    // cover it there.
    static Toast *show(QWidget *page, const QString &text, Icon icon, std::chrono::milliseconds duration,
                       const QRect &keepClear = QRect());

    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Toast(QWidget *page, const QString &text, Icon icon, const QRect &keepClear);

    QString _text;
    Icon _icon;
};
