#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

// Over a frozen picture of the screen, the user drags out the region to send. It covers its parent
// (the chat window, in full screen by then) and ends with finished(): the region in logical pixels, or
// none for "取消", Esc, or "确认" on a selection too small to offer.
class RegionSelector : public QWidget
{
    Q_OBJECT
public:
    RegionSelector(QImage picture, QWidget *parent);

    QRectF selection() const;
    bool isDragging() const { return _isDragging; }
    QLabel *sizeLabel() const { return _sizeLabel; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }

signals:
    void finished(std::optional<QRectF> region);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildBanner();
    void _update();
    void _finish(std::optional<QRectF> region);

    QImage _picture;
    std::optional<QPointF> _start;
    std::optional<QPointF> _end;
    bool _isDragging = false;
    bool _finished = false;
    QWidget *_banner = nullptr;
    QLabel *_sizeLabel = nullptr;
    QWidget *_buttons = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_confirm = nullptr;
};
