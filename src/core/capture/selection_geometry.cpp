/*
 * Turns two optional points into a rectangle and derives from it the size text, the places of
 * label and buttons, and the part of the picture it covers. The functions share no state. All work
 * in logical coordinates except physicalRegion(), which scales to the picture's pixels.
 */
#include "core/capture/selection_geometry.h"

#include <algorithm>
#include <cmath>

namespace selection_geometry {

namespace {

constexpr qreal kLabelAbove = 22;
constexpr qreal kLabelInset = 4;
constexpr qreal kButtonGap = 8;
constexpr qreal kButtonRowReach = 156;   // the two buttons and their gap, measured from the right edge
constexpr qreal kButtonRowFloor = 50;

int roundAway(qreal value)
{
    return int(std::lround(value));
}

} // namespace

QRectF selection(std::optional<QPointF> start, std::optional<QPointF> end)
{
    if (!start || !end)
        return {};
    return QRectF(*start, *end).normalized();
}

bool isValid(const QRectF &selection)
{
    return selection.width() >= kMinimumLogical && selection.height() >= kMinimumLogical;
}

QString sizeText(const QRectF &selection)
{
    return QStringLiteral("%1 × %2").arg(roundAway(selection.width())).arg(roundAway(selection.height()));
}

QPointF sizeLabelTopLeft(const QRectF &selection)
{
    // A top of 100 puts the label above, at 78; a top of 10 leaves no room, so it goes inside, at
    // 14.
    const qreal top = selection.top() > kLabelAbove ? selection.top() - kLabelAbove : selection.top() + kLabelInset;
    return {selection.left() + kLabelInset, top};
}

QPointF buttonRowTopLeft(const QRectF &selection, qreal windowHeight)
{
    // In a window 720 high, a selection ending at 700 gets its buttons at 670, not 708. The outer
    // max keeps them from going above 0 in a very low window.
    const qreal top = std::max<qreal>(0, std::min(selection.bottom() + kButtonGap, windowHeight - kButtonRowFloor));
    const qreal left = std::max(selection.right() - kButtonRowReach, selection.left());
    return {left, top};
}

std::optional<QRect> physicalRegion(const std::optional<QRectF> &selection, qreal devicePixelRatio, QSize picture)
{
    if (!selection || !(selection->left() < selection->right()) || !(selection->top() < selection->bottom()))
        return std::nullopt;
    // Position and size are rounded separately: at a ratio of 1.5, left 3 and width 5 become 5 and
    // 8.
    const QRect region(roundAway(selection->left() * devicePixelRatio), roundAway(selection->top() * devicePixelRatio),
                       roundAway(selection->width() * devicePixelRatio),
                       roundAway(selection->height() * devicePixelRatio));
    const QRect clipped = region.intersected(QRect(QPoint(), picture));
    // Checked after clipping, so a large selection that barely touches the picture yields nothing.
    if (clipped.width() < kMinimumPhysical || clipped.height() < kMinimumPhysical)
        return std::nullopt;
    return clipped;
}

} // namespace selection_geometry
