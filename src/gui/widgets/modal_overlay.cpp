/*
 * Lays a dimming widget over a page and holds a card in its centre until it is dismissed. The
 * constructor adopts the card, follows the page's size through an event filter and moves the focus
 * into the card. Outside taps and Esc lead to dismiss(), unless an escape action takes Esc over.
 * DialogCard is a separate widget that paints a white ground with a soft shadow.
 */
#include "gui/widgets/modal_overlay.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// The focus to return to is read in the initialiser list, before the body moves it into the card.
ModalOverlay::ModalOverlay(QWidget *page, QWidget *card, qreal dimOpacity, bool closeOnOutsideTap)
    : QWidget(page), _card(card), _returnFocus(page->window()->focusWidget()), _dimOpacity(dimOpacity),
      _closeOnOutsideTap(closeOnOutsideTap)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Adopted before show(), since showing a parent also shows the children it has by then.
    card->setParent(this);
    page->installEventFilter(this);
    _fit();
    show();
    raise();
    card->setFocus(Qt::PopupFocusReason);
}

void ModalOverlay::dismiss()
{
    // A second call finds the overlay hidden and stops here, so dismissed() is not emitted twice.
    if (isHidden())
        return;
    // Given back before hiding: a hidden focus would otherwise move on to whatever follows the popup.
    if (_returnFocus && !isAncestorOf(_returnFocus) && _returnFocus->isVisible() && _returnFocus->isEnabled())
        _returnFocus->setFocus(Qt::PopupFocusReason);
    hide();
    emit dismissed();
    deleteLater();
}

void ModalOverlay::_fit()
{
    setGeometry(parentWidget()->rect());
    if (_card) {
        _card->adjustSize();
        _card->move((width() - _card->width()) / 2, (height() - _card->height()) / 2);
    }
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _fit();
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(255 * _dimOpacity)));
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    // The card is a direct child, so its geometry and the event position share the overlay's
    // coordinates.
    if (_closeOnOutsideTap && _card && !_card->geometry().contains(event->position().toPoint()))
        dismiss();
    // An accepted press goes no further; an ignored one would be passed on to the page behind.
    event->accept();
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Tab from anything in the card ends here (a widget asks its parent); the page behind the dimming is
    // out of reach, so the card's own Tab stops go round.
    if (!isVisible() || !_card)
        return QWidget::focusNextPrevChild(next);
    QList<QWidget *> stops;
    QWidget *widget = _card;
    // The focus chain is a ring through the whole window, so the walk ends on meeting the card
    // again and must filter out widgets outside it.
    do {
        if ((widget == _card || _card->isAncestorOf(widget)) && widget->isVisible() && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            stops.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != _card);
    if (stops.isEmpty())
        return true;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without going negative: from stop 0 of 3, (0 + 2) % 3 gives 2.
    // With the focus on none of the stops, Tab starts at the first and Backtab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (_escape || _closeOnOutsideTap)) {
        if (_escape)
            _escape();
        else
            dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

DialogCard::DialogCard(QWidget *parent) : QWidget(parent) {}

void DialogCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Six faint layers from the largest inwards; where they overlap the shade adds up, so it is
    // darkest next to the card.
    for (int i = 6; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(rect()).adjusted(6 - i, 8 - i, i - 6, i - 4), 12 + i, 12 + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 6));
    }
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(6, 4, -6, -8), 12, 12);
    painter.fillPath(card, Qt::white);
}
