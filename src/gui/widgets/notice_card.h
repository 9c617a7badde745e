#pragma once

#include <QChar>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class ModalOverlay;
class QWidget;

// The page's centred notices: a tinted round badge, a title, a box of lines, an optional note and a
// row of buttons. Every button runs its action and then closes the notice.
struct NoticeButton
{
    QString text;
    QColor colour;
    std::function<void()> action;
    QChar icon;
};

struct NoticeSpec
{
    int width = 400;
    QChar badge;
    QColor tint;
    QString title;
    QStringList lines;
    QColor boxColour = QColor(0xf5f7fa);
    QString note;          // shown with a headset icon; "" = none
    QColor noteColour = QColor(0xfff8e1);
    QString noteEmphasis;  // a second note line in red bold; "" = none
    QList<NoticeButton> buttons;
    bool closeOnOutsideTap = false;
};

ModalOverlay *showNotice(QWidget *page, const NoticeSpec &notice);
