#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// A modal popup inside the page: a dimming layer over the whole page that takes every pointer
// event, with a card in its middle. Tapping beside the card closes it when that is allowed. The
// keyboard stays in the card while it is open (Tab goes round its controls) and goes back to where it
// was when it closes.
class ModalOverlay : public QWidget
{
    Q_OBJECT
public:
    ModalOverlay(QWidget *page, QWidget *card, qreal dimOpacity, bool closeOnOutsideTap);

    QWidget *card() const { return _card; }
    // What Esc does: a popup that a tap beside closes is dismissed; one with a close action of its own
    // gives it here, so Esc goes the same way as its close icon.
    void setEscapeAction(std::function<void()> action) { _escape = std::move(action); }

public slots:
    void dismiss();

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _fit();

    QPointer<QWidget> _card;
    QPointer<QWidget> _returnFocus;
    std::function<void()> _escape;
    qreal _dimOpacity;
    bool _closeOnOutsideTap;
};

// A white card with rounded corners, the ground of the page's dialogs.
class DialogCard : public QWidget
{
public:
    explicit DialogCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
