#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

class QPainter;
class QRectF;

// The painted pieces the payment panel's sections share: its text sizes and colours, the gradient
// boxes, pills and buttons.
namespace panel {

// Few text sizes on purpose: every new pixel size is another glyph cache to fill when the panel is built.
inline constexpr int kSmallPx = 12;
inline constexpr int kBodyPx = 14;

inline constexpr int kBoxRadius = 12;

inline constexpr QRgb kGreyText = 0x7b8794;
inline constexpr QRgb kOrangeLight = 0xffb74d;
inline constexpr QRgb kOrangeDark = 0xf57c00;

QFont textFont(const QWidget *widget, int pixelSize, QFont::Weight weight);
QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &colour, QWidget *parent);

// A shadow that fades outwards from a rounded box, in a few translucent rings.
void paintSoftShadow(QPainter &painter, const QRectF &box, qreal radius, int spread, const QColor &colour);

// A rounded box with a vertical gradient and a thin border; the frame of each of the panel's sections.
class GradientBox : public QWidget
{
public:
    GradientBox(QColor top, QColor bottom, QColor border, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _top;
    QColor _bottom;
    QColor _border;
};

// A label drawn as a pill: an optional icon and the text on a horizontal gradient.
class Pill : public QLabel
{
public:
    Pill(const QString &text, QChar glyph, QColor left, QColor right, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kPadding = 14;
    static constexpr int kGap = 5;
    int _glyphSize() const { return font().pixelSize() + 4; }

    QChar _glyph;
    QColor _left;
    QColor _right;
};

// A button painted as a vertical gradient with an icon before its bold white text.
class GradientButton : public QAbstractButton
{
public:
    GradientButton(const QString &text, QChar glyph, QColor top, QColor bottom, QWidget *parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kGlyphSize = 18;
    static constexpr int kGap = 5;
    static constexpr int kPadding = 20;

    QChar _glyph;
    QColor _top;
    QColor _bottom;
};

} // namespace panel
