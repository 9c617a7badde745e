#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class CsNetworkImage;
class QToolButton;

// The enlarged picture of an image message, 20 pixels inside the window: fitted at first, zoomed with
// the wheel about the pointer, dragged to pan. A tap beside the picture closes it, as do the close button
// and Escape; the save button closes it and asks for the picture to be saved.
class ImageViewer : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 5.0;

    explicit ImageViewer(const QString &url, QWidget *parent = nullptr);

    // Over `window`, dimmed around; a tap outside the viewer closes it too.
    static ImageViewer *open(QWidget *window, const QString &url);

    const QString &url() const { return _url; }
    qreal zoom() const { return _zoom; }
    // Where the picture is drawn, in the viewer's coordinates.
    QRectF pictureRect() const;
    CsNetworkImage *picture() const { return _picture; }
    QSize sizeHint() const override;

signals:
    void closeRequested();
    void saveRequested(const QString &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF _fittedRect() const;
    void _place();

    QString _url;
    CsNetworkImage *_picture;
    QToolButton *_close;
    QToolButton *_save;
    qreal _zoom = 1.0;
    QPointF _pan;
    QPointF _pressPos;
    QPointF _panAtPress;
    bool _pressed = false;
    bool _moved = false;
};
