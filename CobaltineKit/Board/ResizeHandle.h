#pragma once

#include <QPointF>
#include <QRectF>

#include <array>

namespace cobaltine {

// A corner of a card that the user drags to resize it. A card's handles and hit corners are indexed in the
// order of `allResizeHandles`. Pure values, any thread.
enum class ResizeHandle { topLeft, topRight, bottomLeft, bottomRight };

inline constexpr std::array<ResizeHandle, 4> allResizeHandles{ResizeHandle::topLeft, ResizeHandle::topRight,
                                                              ResizeHandle::bottomLeft, ResizeHandle::bottomRight};

// Free resizing, off the grid: the handle's two edges move by `delta` and the opposite edges stay. An edge
// that would make the card smaller than 320 x 200 is pinned at that distance from its opposite edge.
QRectF resize(ResizeHandle handle, const QRectF& rect, const QPointF& delta);

}  // namespace cobaltine
