/*
 * Lays out the card of privileges from top to bottom: a title pill, a two-column grid of icons
 * with captions, and a footer pill with links. Small local widgets paint the tiles, the links and
 * the footer's background themselves, while the constructor fills the grid from a table. The card
 * keeps no state of its own; a click on a link is passed on as one of its signals.
 */
#include "gui/home/privileges_card.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

using namespace panel;

namespace {

namespace icon {
constexpr QChar kDiamond{0xead5};
constexpr QChar kDownload{0xf090};
constexpr QChar kTouchApp{0xe913};
constexpr QChar kSupportAgent{0xf0e2};
constexpr QChar kSecurity{0xe32a};
constexpr QChar kSwapHoriz{0xe8d4};
constexpr QChar kWorkspacePremium{0xe7af};
} // namespace icon

// An icon in a small orange square, as each privilege is shown.
class IconTile : public QWidget
{
public:
    IconTile(QChar glyph, QWidget *parent) : QWidget(parent), _glyph(glyph) { setFixedSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One pixel row is kept free at the bottom for the shadow: the 26 px tile gets a box 25 px
        // high, and the same shape moved down by 1 reaches into the last row.
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, QColor(kOrangeLight));
        fill.setColorAt(1, QColor(kOrangeDark));
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path.translated(0, 1), QColor(245, 124, 0, 50));
        painter.fillPath(path, fill);
        painter.setPen(Qt::white);
        painter.setFont(theme::iconFont(16));
        painter.drawText(box, Qt::AlignCenter, QString(_glyph));
    }

private:
    static constexpr int kSide = 26;
    QChar _glyph;
};

// One of the footer's links: dark blue text, underlined under the pointer or with the keyboard focus.
class FooterLink : public QPushButton
{
public:
    FooterLink(const QString &text, QWidget *parent) : QPushButton(text, parent)
    {
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFont(textFont(this, kSmallPx, QFont::Normal));
        setAttribute(Qt::WA_Hover);
        accessibility::pressOnEnter(this);
    }

    // The link is painted without a button frame, so its size is that of the text plus 2 px of
    // room on each side. minimumSizeHint repeats it, or a tight layout could cut the text off.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 4}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont look = font();
        // The whole button is painted here, so this underline is also what shows the keyboard
        // focus; without it the active link could not be told from the others.
        look.setUnderline(underMouse() || hasFocus());
        painter.setFont(look);
        painter.setPen(QColor(isDown() ? theme::kPrimary : theme::kPrimaryDark));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The footer's translucent white pill behind the links.
class FooterPill : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, QColor(255, 255, 255, 170));
        fill.setColorAt(1, QColor(255, 255, 255, 120));
        QPainterPath path;
        // A radius of half the height makes both ends full semicircles whatever the font size.
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(path, fill);
    }
};

} // namespace

PrivilegesCard::PrivilegesCard(QWidget *parent)
    : GradientBox(QColor(0xfffbeb), QColor(0xffefc2), QColor(0xe8c160), parent)
{
    // PaymentPanel derives its side margins from this width, so the card must not grow with its
    // content.
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(0);

    auto *title = new Pill(QStringLiteral("激活特权"), icon::kDiamond, QColor(kOrangeLight), QColor(kOrangeDark), this);
    theme::setText(title, kBodyPx, QFont::Bold, Qt::white);
    // The stretches 2, 3, 3 and 1 share out the spare height: 18 px would become 4, 6, 6 and 2.
    layout->addStretch(2);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addStretch(3);

    struct Privilege
    {
        QChar glyph;
        const char *text;
    };
    // The captions are read with fromUtf8 below, so these literals must be compiled as UTF-8.
    static constexpr Privilege kPrivileges[] = {
        {icon::kDownload, "一键安装软件"},      {icon::kTouchApp, "轻松简单上手"},
        {icon::kSupportAgent, "专业客服售后"},  {icon::kSecurity, "本地稳定使用"},
        {icon::kSwapHoriz, "版本免费更换"},     {icon::kWorkspacePremium, "激活永久使用"},
    };
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(18);
    for (int i = 0; i < int(std::size(kPrivileges)); ++i) {
        auto *item = new QHBoxLayout();
        item->setSpacing(7);
        item->addWidget(new IconTile(kPrivileges[i].glyph, this));
        item->addWidget(textLabel(QString::fromUtf8(kPrivileges[i].text), kBodyPx, QFont::DemiBold, QColor(0x6d4c1f),
                                  this));
        // Fills the grid row by row: entry 3 lands in row 1, column 1. Aligning left keeps the
        // icons of a column in line although the captions may differ in width.
        grid->addLayout(item, i / 2, i % 2, Qt::AlignLeft);
    }
    auto *gridRow = new QHBoxLayout();
    gridRow->addStretch();
    gridRow->addLayout(grid);
    gridRow->addStretch();
    layout->addLayout(gridRow);
    layout->addStretch(3);

    auto *footer = new FooterPill(this);
    auto *links = new QHBoxLayout(footer);
    links->setContentsMargins(12, 3, 12, 3);
    links->setSpacing(6);
    // Takes the signal as a member pointer and connects the click straight to it. The layout's
    // count is zero only before the first link, so separators stand between links and not in
    // front: three links get two.
    const auto addLink = [&](const QString &text, void (PrivilegesCard::*requested)()) {
        if (links->count() > 0)
            links->addWidget(textLabel(QStringLiteral("|"), kSmallPx, QFont::Normal, QColor(kGreyText), footer));
        auto *link = new FooterLink(text, footer);
        connect(link, &QAbstractButton::clicked, this, requested);
        links->addWidget(link);
    };
    addLink(QStringLiteral("在线客服"), &PrivilegesCard::chatRequested);
    addLink(QStringLiteral("专业售后"), &PrivilegesCard::afterSalesRequested);
    addLink(QStringLiteral("帮助中心"), &PrivilegesCard::ordersRequested);
    layout->addWidget(footer, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}
