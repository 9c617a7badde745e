/*
 * Shows one self-deleting message pill per page. Toast::show clears earlier toasts, creates the
 * new one and sets a timer to delete it. The constructor settles size and position once, from the
 * text, the icon and the page's size at that moment, so a later resize of the page does not move
 * it.
 */
#include "gui/widgets/toast.h"

#include "gui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kPaddingX = 22;
constexpr int kHeight = 44;
constexpr int kIconSize = 20;
// Between a toast moved out of the way and what it keeps clear of.
constexpr int kClearance = 12;

} // namespace

Toast::Toast(QWidget *page, const QString &text, Icon icon, const QRect &keepClear)
    : QWidget(page), _text(text), _icon(icon)
{
    setObjectName(QStringLiteral("toast"));
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    theme::setText(this, 15, QFont::Normal, Qt::white);
    const int iconWidth = icon == Icon::None ? 0 : kIconSize + 8;
    // A 100 px text with an icon gives 100 + 44 + 28 = 172 px. The font has to be set before this,
    // as the width is measured with it.
    resize(QFontMetrics(font()).horizontalAdvance(text) + 2 * kPaddingX + iconWidth, kHeight);
    move((page->width() - width()) / 2, page->height() * 3 / 4 - height() / 2);
    // The message must not hide the control the user is about to press again.
    if (keepClear.isValid() && geometry().intersects(keepClear))
        move(x(), std::max(0, keepClear.top() - kClearance - height()));
}

Toast *Toast::show(QWidget *page, const QString &text, Icon icon, std::chrono::milliseconds duration,
                   const QRect &keepClear)
{
    // Deletion waits for the event loop, so an old toast may still exist when the new one is
    // raised over it.
    for (Toast *previous : page->findChildren<Toast *>(Qt::FindDirectChildrenOnly))
        previous->deleteLater();
    auto *toast = new Toast(page, text, icon, keepClear);
    // Qualified because the static show() hides the one inherited from QWidget.
    toast->QWidget::show();
    toast->raise();
    // The toast is the timer's context, so a toast replaced early takes its pending timer with it.
    QTimer::singleShot(duration, toast, &QObject::deleteLater);
    return toast;
}

void Toast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // A radius of half the height makes the ends full semicircles.
    pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(pill, QColor(30, 34, 40, 225));

    int x = kPaddingX;
    if (_icon != Icon::None) {
        painter.setFont(theme::iconFont(kIconSize));
        painter.setPen(_icon == Icon::Failure ? QColor(239, 83, 80) : QColor(102, 187, 106));
        painter.drawText(QRect(x, 0, kIconSize, height()), Qt::AlignCenter,
                         QString(_icon == Icon::Failure ? theme::icon::kCancel : theme::icon::kCheckCircle));
        x += kIconSize + 8;
    }
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(QRect(x, 0, width() - x - kPaddingX, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
}
