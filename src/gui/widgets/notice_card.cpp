/*
 * Builds a notice from a NoticeSpec and shows it in a ModalOverlay. The card is filled from top to
 * bottom with badge, title, optional boxes and buttons, and only then handed to the overlay, which
 * measures, centres and owns it. The button actions wait in a list meanwhile, because their
 * handlers need the overlay to close. The text widths are worked out by hand from the card's
 * width, so margins and widths have to be changed together.
 */
#include "gui/widgets/notice_card.h"

#include "gui/theme.h"
#include "gui/widgets/filled_button.h"
#include "gui/widgets/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A 64 px disc in a faint wash of the tint, with the icon in the full tint on top.
class Badge : public QWidget
{
public:
    Badge(QChar icon, QColor tint, QWidget *parent) : QWidget(parent), _icon(icon), _tint(tint) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ground = _tint;
        // Only this copy is made translucent; _tint stays as it was for the icon drawn below.
        ground.setAlphaF(0.14);
        painter.setBrush(ground);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(rect());
        painter.setFont(theme::iconFont(34));
        painter.setPen(_tint);
        painter.drawText(rect(), Qt::AlignCenter, QString(_icon));
    }

private:
    QChar _icon;
    QColor _tint;
};

// A rounded, tinted box behind a few lines.
class TintedBox : public QWidget
{
public:
    TintedBox(QColor colour, QWidget *parent) : QWidget(parent), _colour(colour) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(box, _colour);
    }

private:
    QColor _colour;
};

// A centred line that wraps within `width`; its height is fixed here because a wrapped label's own
// size hint does not know the width it will get.
QLabel *line(const QString &text, int px, QFont::Weight weight, const QColor &colour, int width, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    theme::setText(label, px, weight, colour);
    label->setFixedWidth(width);
    // Measured after the text style and the word wrap are set, as both affect how many lines the
    // text takes.
    label->setFixedHeight(label->heightForWidth(width));
    return label;
}

} // namespace

ModalOverlay *showNotice(QWidget *page, const NoticeSpec &notice)
{
    // It has no parent yet; the overlay becomes its parent below.
    auto *card = new DialogCard();
    card->setFixedWidth(notice.width);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(34, 28, 34, 32);
    layout->setSpacing(14);
    layout->addWidget(new Badge(notice.badge, notice.tint, card), 0, Qt::AlignHCenter);
    // Takes off the left and right margins of 34: a 400 px card leaves 332. The boxes take off
    // their own as well, giving 332 - 32 = 300 for the lines and 332 - 28 = 304 for the note.
    const int inner = notice.width - 2 * 34;
    layout->addWidget(line(notice.title, 19, QFont::Bold, notice.tint, inner, card), 0, Qt::AlignHCenter);

    if (!notice.lines.isEmpty()) {
        auto *box = new TintedBox(notice.boxColour, card);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(16, 12, 16, 12);
        boxLayout->setSpacing(6);
        for (const QString &text : notice.lines)
            boxLayout->addWidget(line(text, 14, QFont::Normal, QColor(0x37414b), inner - 32, box), 0, Qt::AlignHCenter);
        layout->addWidget(box);
    }
    // One box serves both texts, so either of them is enough to need it.
    if (!notice.note.isEmpty() || !notice.noteEmphasis.isEmpty()) {
        auto *note = new TintedBox(notice.noteColour, card);
        auto *noteLayout = new QVBoxLayout(note);
        noteLayout->setContentsMargins(14, 10, 14, 10);
        noteLayout->setSpacing(4);
        if (!notice.note.isEmpty())
            noteLayout->addWidget(line(notice.note, 13, QFont::Normal, QColor(0x6b5b2a), inner - 28, note), 0, Qt::AlignHCenter);
        if (!notice.noteEmphasis.isEmpty())
            noteLayout->addWidget(line(notice.noteEmphasis, 13, QFont::Bold, QColor(0xe53935), inner - 28, note), 0, Qt::AlignHCenter);
        layout->addWidget(note);
    }

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    // Keeps each button with its action until the overlay exists and the clicks can be connected.
    QList<std::pair<QPushButton *, std::function<void()>>> actions;
    for (const NoticeButton &button : notice.buttons) {
        auto *widget = new FilledButton(button.text, button.colour, button.icon, card);
        widget->setFixedHeight(42);
        theme::setText(widget, 15, QFont::DemiBold, Qt::white);
        actions.append({widget, button.action});
        buttons->addWidget(widget);
    }
    layout->addLayout(buttons);
    card->adjustSize();

    // Made once the card is complete: the overlay sizes the card when it takes it.
    auto *overlay = new ModalOverlay(page, card, 0.54, notice.closeOnOutsideTap);
    overlay->setAccessibleName(notice.title);
    for (const auto &[widget, action] : actions) {
        // The action first: whoever waits for the notice to go must find its answer already given.
        QObject::connect(widget, &QPushButton::clicked, overlay, [overlay, action] {
            // An empty action is allowed: such a button just closes the notice.
            if (action)
                action();
            // If the action has already dismissed the overlay, this call finds it hidden and does
            // nothing.
            overlay->dismiss();
        });
    }
    return overlay;
}
