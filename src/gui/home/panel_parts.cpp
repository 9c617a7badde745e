/*
 * Paints the boxes, pills and buttons that the sections of a panel share, along with small helpers
 * for fonts, labels and shadows. Each widget keeps the colours it was built with and paints itself
 * from them, the button also from its pressed and hovered state. Pill and GradientButton work out
 * their width in sizeHint() and place icon and text in paintEvent() from the same constants, so
 * the two methods have to change together.
 */
#include "gui/home/panel_parts.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace panel {

QFont textFont(const QWidget *widget, int pixelSize, QFont::Weight weight)
{
    // Starts from the widget's own font, so the family and other settings stay and only size and
    // weight change.
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    theme::setText(label, pixelSize, weight, colour);
    return label;
}

// Fills shapes from the widest to the narrowest, each more opaque than the last; they overlap, so
// the shadow is densest next to the box. With a spread of 3 the divisor is 7.5, and the three get
// about 0.13, 0.27 and 0.4 of the colour's alpha.
void paintSoftShadow(QPainter &painter, const QRectF &box, qreal radius, int spread, const QColor &colour)
{
    QColor ring = colour;
    const qreal alpha = colour.alphaF();
    for (int i = spread; i >= 1; --i) {
        ring.setAlphaF(alpha * (spread - i + 1) / (spread * spread / 2.0 + spread));
        QPainterPath path;
        // Shifted down by 2 pixels, so the shadow reaches further below the box than above it.
        path.addRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
        painter.fillPath(path, ring);
    }
}

GradientBox::GradientBox(QColor top, QColor bottom, QColor border, QWidget *parent)
    : QWidget(parent), _top(top), _bottom(bottom), _border(border)
{
}

void GradientBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, _top);
    fill.setColorAt(1, _bottom);
    painter.setPen(QPen(_border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
}

Pill::Pill(const QString &text, QChar glyph, QColor left, QColor right, QWidget *parent)
    : QLabel(text, parent), _glyph(glyph), _left(left), _right(right)
{
}

// The icon only takes room when there is one. In a 12 pixel font it is 16 wide and adds 21 with
// its gap.
QSize Pill::sizeHint() const
{
    int width = fontMetrics().horizontalAdvance(text()) + 2 * kPadding;
    if (!_glyph.isNull())
        width += _glyphSize() + kGap;
    return {width, fontMetrics().height() + 10};
}

void Pill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pixel left free at the bottom is where the glow below, the same shape moved down by one,
    // comes out.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = box.height() / 2;
    if (_left.alpha() == 255) {
        // Only opaque pills lift off their ground; a translucent one would show its own shadow.
        QPainterPath glow;
        glow.addRoundedRect(box.translated(0, 1), radius, radius);
        painter.fillPath(glow, QColor(_right.red(), _right.green(), _right.blue(), 60));
    }
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, _left);
    fill.setColorAt(1, _right);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);

    // Icon and text share this palette colour, so recolouring the label changes both.
    const QColor ink = palette().color(QPalette::WindowText);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int glyphWidth = _glyph.isNull() ? 0 : _glyphSize() + kGap;
    // Icon, gap and text are centred as one group. In a pill 100 wide with a text of 40 and an
    // icon part of 21, the centre is 50, the icon starts at 19.5 and the text at 40.5.
    qreal x = box.center().x() - (textWidth + glyphWidth) / 2.0;
    painter.setPen(ink);
    if (!_glyph.isNull()) {
        painter.setFont(theme::iconFont(_glyphSize()));
        painter.drawText(QRectF(x, box.top(), _glyphSize(), box.height()), Qt::AlignCenter, QString(_glyph));
        x += glyphWidth;
    }
    // Back from the icon font to the one the text was measured in.
    painter.setFont(font());
    painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

GradientButton::GradientButton(const QString &text, QChar glyph, QColor top, QColor bottom, QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph), _top(top), _bottom(bottom)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // sizeHint() and paintEvent() both measure the text in this font.
    setFont(textFont(this, kBodyPx, QFont::Bold));
    accessibility::pressOnEnter(this);
    accessibility::showFocusRing(this, 18);
}

QSize GradientButton::sizeHint() const
{
    // A text 60 wide gives 60 + 18 + 5 + 40, so 123 pixels.
    return {fontMetrics().horizontalAdvance(text()) + kGlyphSize + kGap + 2 * kPadding, 36};
}

void GradientButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The space around the bar, largest at the bottom, is for the shadow. At the hinted height of
    // 36 the bar itself is 31 high.
    const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -4);
    const qreal radius = box.height() / 2;
    paintSoftShadow(painter, box, radius, 3, QColor(_bottom.red(), _bottom.green(), _bottom.blue(), 110));

    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    // Being pressed goes before being hovered. A pressed button starts from its bottom colour and
    // ends in a darker one, so all of it looks sunk; hovering only lightens the top.
    fill.setColorAt(0, isDown() ? _bottom : underMouse() ? _top.lighter(106) : _top);
    fill.setColorAt(1, isDown() ? _bottom.darker(110) : _bottom);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
    // A faint highlight along the upper half gives the bar some depth.
    QLinearGradient shine(box.topLeft(), box.center());
    shine.setColorAt(0, QColor(255, 255, 255, 70));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(path, shine);

    const int textWidth = fontMetrics().horizontalAdvance(text());
    const qreal x = box.center().x() - (kGlyphSize + kGap + textWidth) / 2.0;
    painter.setPen(Qt::white);
    painter.setFont(theme::iconFont(kGlyphSize));
    painter.drawText(QRectF(x, box.top(), kGlyphSize, box.height()), Qt::AlignCenter, QString(_glyph));
    painter.setFont(font());
    painter.drawText(QRectF(x + kGlyphSize + kGap, box.top(), textWidth + 1, box.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace panel
