#pragma once

#include "pages/home/delivery.h"

#include <QPointer>

#include <QWidget>

class QLabel;
class QPushButton;
class QProgressBar;

// The left panel after payment: "付款成功", the tutorial card, the installer download with its folder,
// progress and main button, the notes, and the way back to the start page.
class PaySuccessView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 520;

    explicit PaySuccessView(QWidget *parent = nullptr);

    // The paid order's installer shown from now on; the view follows its changes.
    void setDelivery(Delivery *delivery);
    // Redraws from the delivery; the tutorial card's border follows the blink.
    void refresh();
    void setBlink(qreal opacity);

    QPushButton *mainButton() const { return _mainButton; }
    QPushButton *changeButton() const { return _changeButton; }
    QLabel *statusLabel() const { return _status; }

signals:
    // "返回主页".
    void returnRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildVideoLink();
    QWidget *_buildDownloadModule();

    QPointer<Delivery> _delivery;
    QMetaObject::Connection _deliveryChanged;
    QWidget *_videoCard = nullptr;
    QLabel *_pathLabel = nullptr;
    QPushButton *_openButton = nullptr;
    QPushButton *_changeButton = nullptr;
    QProgressBar *_bar = nullptr;
    QLabel *_percent = nullptr;
    QLabel *_status = nullptr;
    QPushButton *_mainButton = nullptr;
};
