#include "gui/home/progress_card.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

ProgressCard::ProgressCard(QWidget *parent) : QWidget(parent)
{
    setFixedSize(360, 150);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);

    auto *title = new QLabel(QStringLiteral("正在创建订单..."), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600; color: #1f2933;"));
    layout->addWidget(title);

    // The server gives no measure of its progress, so the bar only shows that work is under way.
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setAccessibleName(QStringLiteral("正在创建订单..."));
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: #e3ebf6; border: none; border-radius: 4px; }"
                                      "QProgressBar::chunk { background: #1976d2; border-radius: 4px; }"));
    layout->addWidget(bar);

    auto *hint = new QLabel(QStringLiteral("请稍候..."), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #6b7785;"));
    layout->addWidget(hint);
}

void ProgressCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(card, Qt::white);
}
