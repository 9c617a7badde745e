#pragma once

#include "pages/home/order_downloads.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

class QLabel;

// The bar of an order's download: filled in a red gradient while it runs, in grey while it is paused,
// with the whole percentage in its middle (its format()).
class OrderProgressBar : public QProgressBar
{
public:
    explicit OrderProgressBar(QWidget *parent = nullptr);
    void display(double fraction, bool paused);
    bool isPausedLook() const { return _paused; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _paused = false;
};

// The "下载地址" cell of one order, 150 wide, in one of the four looks of OrderDownloads::Look.
class OrderDownloadCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 150;

    OrderDownloadCell(OrderDownloads &downloads, QString key, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    void refresh();

    OrderDownloads::Look look() const { return _look; }
    OrderProgressBar *bar() const { return _bar; }
    QLabel *sizeLabel() const { return _size; }
    QLabel *speedLabel() const { return _speed; }
    // In place of the sizes while the download waits to try again.
    QLabel *retryLabel() const { return _retry; }
    QPushButton *button() const { return _button; }

private:
    void _press();

    QPointer<OrderDownloads> _downloads;
    QString _key;
    OrderDownloads::Look _look = OrderDownloads::Look::Start;
    OrderProgressBar *_bar = nullptr;
    QWidget *_sizeRow = nullptr;
    QLabel *_size = nullptr;
    QLabel *_speed = nullptr;
    QLabel *_retry = nullptr;
    QPushButton *_button = nullptr;
};
