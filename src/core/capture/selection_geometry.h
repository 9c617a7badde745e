#pragma once

// Where things go while the user drags out a region of a screen picture, and which physical pixels the
// region takes. The selector draws in logical pixels; the picture has the screen's physical ones.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace selection_geometry {

inline constexpr qreal kMinimumLogical = 4;   // a smaller selection is not offered
inline constexpr int kMinimumPhysical = 2;    // a smaller region is not saved

// The rectangle the drag spans, corners in any order; empty at the origin until both ends exist.
QRectF selection(std::optional<QPointF> start, std::optional<QPointF> end);
bool isValid(const QRectF &selection);

// "W × H" in whole logical pixels.
QString sizeText(const QRectF &selection);
// The size label sits above the selection's top edge, or inside it when the edge is near the top.
QPointF sizeLabelTopLeft(const QRectF &selection);
// "取消" and "确认" below the selection, kept inside the window's height and never left of the selection.
QPointF buttonRowTopLeft(const QRectF &selection, qreal windowHeight);

// The selection in the picture's pixels (halves rounded away from zero), clipped to the picture; none
// when nothing was selected or less than the physical minimum is left.
std::optional<QRect> physicalRegion(const std::optional<QRectF> &selection, qreal devicePixelRatio, QSize picture);

} // namespace selection_geometry
