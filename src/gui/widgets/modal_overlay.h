#pragma once

#include <QPointer>
#include <QWidget>

// A modal popup inside the page: a dimming layer over the whole page that takes every pointer
// event, with a card in its middle. Tapping beside the card closes it when that is allowed.
class ModalOverlay : public QWidget
{
    Q_OBJECT
public:
    ModalOverlay(QWidget *page, QWidget *card, qreal dimOpacity, bool closeOnOutsideTap);

    QWidget *card() const { return _card; }

public slots:
    void dismiss();

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _fit();

    QPointer<QWidget> _card;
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
