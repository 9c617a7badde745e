#include "gui/chat/customer_service_page.h"

#include "gui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kTitleBarHeight = 56;
constexpr qreal kCornerRadius = 12;

QToolButton *titleButton(QChar glyph, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(glyph);
    button->setFont(theme::iconFont(20));
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setAutoRaise(true);
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; border-radius: 6px; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 40); }"));
    return button;
}

} // namespace

CustomerServicePage::CustomerServicePage(const QString &deviceId, const QString &phone, const QString &softwareName,
                                         const QString &orderDomain, const QString &platform, bool isDesktop,
                                         QWidget *parent)
    : QWidget(parent),
      _deviceId(deviceId),
      _phone(phone),
      _softwareName(softwareName),
      _orderDomain(orderDomain),
      _platform(platform),
      _isDesktop(isDesktop)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTitleBar());
    layout->addStretch(1);
}

QWidget *CustomerServicePage::_buildTitleBar()
{
    _titleBar = new QWidget(this);
    _titleBar->setFixedHeight(kTitleBarHeight);
    _titleBar->installEventFilter(this);
    auto *layout = new QHBoxLayout(_titleBar);
    layout->setContentsMargins(18, 0, 12, 0);

    auto *title = new QLabel(QStringLiteral("在线客服"), _titleBar);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 600;"));
    layout->addWidget(title);
    layout->addStretch(1);

    QToolButton *minimise = titleButton(theme::icon::kRemove, QStringLiteral("最小化"), _titleBar);
    QToolButton *close = titleButton(theme::icon::kClose, QStringLiteral("关闭"), _titleBar);
    connect(minimise, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(close, &QToolButton::clicked, this, [this] { window()->close(); });
    layout->addWidget(minimise);
    layout->addWidget(close);
    return _titleBar;
}

bool CustomerServicePage::eventFilter(QObject *watched, QEvent *event)
{
    // Without a system title bar, the page's own bar is where the window is dragged.
    if (watched == _titleBar && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton && window()->windowHandle()) {
            window()->windowHandle()->startSystemMove();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomerServicePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(card, QColor(0xf4, 0xf6, 0xfa));
    painter.setClipPath(card);
    painter.fillRect(QRect(0, 0, width(), kTitleBarHeight), QColor(theme::kPrimary));
}
