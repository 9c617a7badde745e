#pragma once

#include <QString>
#include <QWidget>

#include <chrono>

// A short message floating over the page that goes away by itself.
class Toast : public QWidget
{
    Q_OBJECT
public:
    enum class Icon { None, Failure, Success };

    // Shows `text` over `page` for `duration`; a newer toast replaces one still shown.
    static Toast *show(QWidget *page, const QString &text, Icon icon, std::chrono::milliseconds duration);

    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Toast(QWidget *page, const QString &text, Icon icon);

    QString _text;
    Icon _icon;
};
