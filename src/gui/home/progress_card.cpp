/*
 * Shows a fixed-size waiting card made of a title, a textless bar and a hint, over a white rounded
 * background that the widget paints itself.
 */
#include "gui/home/progress_card.h"

#include "gui/theme.h"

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
    theme::setText(title, 17, QFont::DemiBold, QColor(0x1f2933));
    layout->addWidget(title);

    // The server gives no measure of its progress, so the bar only shows that work is under way.
    auto *bar = new QProgressBar(this);
    // A minimum and maximum of 0 put QProgressBar into its busy state; a real range would show a
    // fraction instead.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    // The bar shows no text, so a screen reader is given the title's wording as its name.
    bar->setAccessibleName(QStringLiteral("正在创建订单..."));
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Highlight, QColor(theme::kPrimary));
    barPalette.setColor(QPalette::Base, QColor(0xe3ebf6));
    bar->setPalette(barPalette);
    layout->addWidget(bar);

    auto *hint = new QLabel(QStringLiteral("请稍候..."), this);
    hint->setAlignment(Qt::AlignCenter);
    theme::setText(hint, 14, QFont::Normal, QColor(0x6b7785));
    layout->addWidget(hint);
}

void ProgressCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    // Only the rounded shape is filled; the corners outside the 14 px radius keep what lies behind
    // the card.
    painter.fillPath(card, Qt::white);
}
