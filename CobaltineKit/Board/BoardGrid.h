#pragma once

#include "CobaltineKit/Board/ResizeHandle.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace cobaltine::BoardGrid {

// The board's 20-point grid and the grid layouts of Arrange in Grid, Match Selected Size and team layouts.
// Pure functions of board coordinates, for any thread.

inline constexpr qreal step = 20;
// Between the cells of every layout, and round the block of `tile`.
inline constexpr qreal gap = 20;

// The nearest multiple of 20, halves away from zero.
qreal snap(qreal coordinate);

// The rect moved by `delta`; with `snapToGrid` its new origin lies on the grid and its size is kept.
QRectF move(const QRectF& rect, const QPointF& delta, bool snapToGrid);

// Resizing by a corner. Off the grid this is the free `cobaltine::resize`. On it the dragged edges land on the
// grid, no nearer to their opposite edges than the minimum card size rounded out to the grid; the edges the
// handle does not drag keep their exact values.
QRectF resize(ResizeHandle handle, bool snapToGrid, const QRectF& rect, const QPointF& delta);

// The indices of `frames` in reading order: rows of cards whose tops lie less than 100 below the row's first
// top, each row left to right, first row first.
QList<int> rows(const QList<QRectF>& frames);

// The column count for `count` (> 0) cells of `cell` shown in `viewport`: a block that fits the board first,
// then the largest scale, then the count nearest to the square root of `count`.
int columns(int count, const QSizeF& cell, const QSizeF& viewport);

// `count` (> 0) cells in `columnCount` (> 0) columns from `origin`, rows left to right and top to bottom; the
// whole block is first pushed inside the board.
QList<QRectF> layout(int count, int columnCount, const QSizeF& cell, const QPointF& origin);

// `count` cards of `size` (rounded to the grid, at least the minimum card) in a block centred on `viewport`.
// A count of 0 or less gives no rects.
QList<QRectF> arrange(int count, const QSizeF& size, const QRectF& viewport);

// The same cards and columns as `arrange`, in a block that starts at `origin` rounded to the grid.
QList<QRectF> arrangeFromOrigin(int count, const QSizeF& size, const QPointF& origin, const QSizeF& viewport);

// `count` equal cells on the grid that fill `rect` best, with a 20-point margin, centred in it; cells are never
// smaller than the minimum card. A count of 0 or less gives no rects.
QList<QRectF> tile(int count, const QRectF& rect);

}  // namespace cobaltine::BoardGrid
