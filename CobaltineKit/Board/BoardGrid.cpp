/*
 * Turns card frames and counts into new frames or an order, mostly on a 20-point grid, without
 * keeping any state. Grid layouts run through one path: a cell size is fixed, a column count is
 * chosen by trying 1 to `count`, the block's origin is rounded to the grid, and `layout` writes
 * the cells. `blockSize` is shared by the scoring and the placing, so the column choice and the
 * result agree on gaps and row counts. `tile` scores columns itself, because there the cell size
 * changes with the column count.
 */
#include "CobaltineKit/Board/BoardGrid.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/CardGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cobaltine::BoardGrid {

namespace {

// A row joins the one above while its top lies less than this below the row's first top.
constexpr qreal rowTolerance = 100;

// Integer division rounded up, so a part-filled last row counts: 7 cells in 3 columns give (7 + 2)
// / 3 = 3 rows. The column count must not be 0.
int rowCount(int count, int columnCount) { return (count + columnCount - 1) / columnCount; }

// Width and height of a block of cells with `gap` between them.
QSizeF blockSize(const QSizeF& cell, int columnCount, int rowCount) {
    // n cells have n - 1 gaps between them and none outside: three 320-wide cells take 960 + 40 =
    // 1000.
    return QSizeF(cell.width() * columnCount + gap * (columnCount - 1),
                  cell.height() * rowCount + gap * (rowCount - 1));
}

// At a tie, a count replaces the best one only when it is strictly nearer to the square root.
bool nearerToRoot(int candidate, int best, int count) {
    // For 6 cells the root is about 2.45, so 2 columns (0.45 away) hold against 3 (0.55 away).
    const double root = std::sqrt(double(count));
    return std::abs(candidate - root) < std::abs(best - root);
}

// The size every grid layout gives a card: rounded to the grid, at least the minimum card.
QSizeF gridCard(const QSizeF& size) {
    return QSizeF(std::max(snap(size.width()), CardGeometry::minSize.width()),
                  std::max(snap(size.height()), CardGeometry::minSize.height()));
}

// The origin on the grid of a block of `block` centred on `center`.
QPointF centredOrigin(const QPointF& center, const QSizeF& block) {
    // Rounding the corner can leave the block up to 10 points off the exact centre on each axis.
    return QPointF(snap(center.x() - block.width() / 2), snap(center.y() - block.height() / 2));
}

}  // namespace

qreal snap(qreal coordinate) { return std::round(coordinate / step) * step; }

QRectF move(const QRectF& rect, const QPointF& delta, bool snapToGrid) {
    if (!snapToGrid) return rect.translated(delta);
    return QRectF(QPointF(snap(rect.left() + delta.x()), snap(rect.top() + delta.y())), rect.size());
}

QRectF resize(ResizeHandle handle, bool snapToGrid, const QRectF& rect, const QPointF& delta) {
    if (!snapToGrid) return cobaltine::resize(handle, rect, delta);
    const qreal minWidth = CardGeometry::minSize.width();
    const qreal minHeight = CardGeometry::minSize.height();
    qreal left = rect.left();
    qreal top = rect.top();
    qreal right = rect.right();
    qreal bottom = rect.bottom();
    const qreal newLeft = snap(left + delta.x());
    const qreal newTop = snap(top + delta.y());
    const qreal newRight = snap(right + delta.x());
    const qreal newBottom = snap(bottom + delta.y());
    // These limits round away from the opposite edge, which may itself lie off the grid. With left
    // at 10 and a minimum width of 320, the right edge stops at ceil(330 / 20) * 20 = 340, never
    // at 320, which would make the card too narrow.
    const qreal minRight = std::ceil((left + minWidth) / step) * step;
    const qreal minBottom = std::ceil((top + minHeight) / step) * step;
    const qreal maxLeft = std::floor((right - minWidth) / step) * step;
    const qreal maxTop = std::floor((bottom - minHeight) / step) * step;
    const bool dragsLeft = handle == ResizeHandle::topLeft || handle == ResizeHandle::bottomLeft;
    const bool dragsTop = handle == ResizeHandle::topLeft || handle == ResizeHandle::topRight;
    // One edge per axis changes, so the opposite corner stays exactly where it was even when it is
    // off the grid.
    if (dragsLeft)
        left = std::min(newLeft, maxLeft);
    else
        right = std::max(newRight, minRight);
    if (dragsTop)
        top = std::min(newTop, maxTop);
    else
        bottom = std::max(newBottom, minBottom);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QList<int> rows(const QList<QRectF>& frames) {
    QList<int> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    // Rows are built in one pass from the top down, which needs the frames sorted by top first.
    // Equal frames keep their given order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const QRectF& ra = frames.at(a);
        const QRectF& rb = frames.at(b);
        if (ra.top() != rb.top()) return ra.top() < rb.top();
        return ra.left() < rb.left();
    });
    QList<int> result;
    result.reserve(order.size());
    qsizetype rowStart = 0;
    qreal rowTop = 0;
    // Sorts the open row, the tail of `result` from `rowStart`, by left edge. On the first call
    // that range is empty and nothing happens.
    const auto closeRow = [&] {
        std::stable_sort(result.begin() + rowStart, result.end(),
                         [&](int a, int b) { return frames.at(a).left() < frames.at(b).left(); });
    };
    for (const int index : order) {
        const qreal top = frames.at(index).top();
        // Measured from the row's first top, not from the previous card, so a staircase can't
        // chain into one row: tops 0, 60 and 120 give the rows {0, 60} and {120}.
        if (result.isEmpty() || !(top - rowTop < rowTolerance)) {
            // Must run before `rowStart` moves, or the finished row would be left in top order.
            closeRow();
            rowStart = result.size();
            rowTop = top;
        }
        result.append(index);
    }
    // No later card closes the last row, so it is sorted here.
    closeRow();
    return result;
}

int columns(int count, const QSizeF& cell, const QSizeF& viewport) {
    const QRectF board = BoardBounds::rect();
    int best = 1;
    bool bestFits = false;
    qreal bestScale = 0;
    // For 4 cells of 320 x 200 in a 1000 x 800 viewport, assuming all blocks fit the board, the
    // scales are about 0.93, 1.52, 1.0 and 0.75 for 1 to 4 columns, so 2 wins. The scale isn't
    // capped at 1.
    for (int c = 1; c <= count; ++c) {
        const QSizeF block = blockSize(cell, c, rowCount(count, c));
        const bool fits = block.width() <= board.width() && block.height() <= board.height();
        // The first column count is taken unconditionally, so there is a result even when no block
        // fits the board.
        const qreal scale = std::min(viewport.width() / block.width(), viewport.height() / block.height());
        // Fitting the board first, then the larger scale, then the count nearer to the square root.
        const bool better = c == 1 || (fits != bestFits     ? fits
                                       : scale != bestScale ? scale > bestScale
                                                            : nearerToRoot(c, best, count));
        if (better) {
            best = c;
            bestFits = fits;
            bestScale = scale;
        }
    }
    return best;
}

QList<QRectF> layout(int count, int columnCount, const QSizeF& cell, const QPointF& origin) {
    if (count <= 0 || columnCount <= 0) return {};
    // The block is clamped as a whole rather than cell by cell, which keeps the spacing even near
    // the board's edge. The cells may therefore not start at `origin`.
    const QRectF block = BoardBounds::clamp(QRectF(origin, blockSize(cell, columnCount, rowCount(count, columnCount))),
                                            BoardBounds::rect());
    QList<QRectF> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Index 4 in 3 columns lands in column 1 (4 % 3) of row 1 (4 / 3), both counted from 0.
        const qreal x = block.left() + (cell.width() + gap) * (i % columnCount);
        const qreal y = block.top() + (cell.height() + gap) * (i / columnCount);
        result.append(QRectF(QPointF(x, y), cell));
    }
    return result;
}

QList<QRectF> arrange(int count, const QSizeF& size, const QRectF& viewport) {
    if (count <= 0) return {};
    const QSizeF card = gridCard(size);
    // Columns are chosen for the rounded card, the same size that is laid out below.
    const int c = columns(count, card, viewport.size());
    const QPointF origin = centredOrigin(viewport.center(), blockSize(card, c, rowCount(count, c)));
    return layout(count, c, card, origin);
}

QList<QRectF> arrangeFromOrigin(int count, const QSizeF& size, const QPointF& origin, const QSizeF& viewport) {
    if (count <= 0) return {};
    const QSizeF card = gridCard(size);
    const int c = columns(count, card, viewport);
    return layout(count, c, card, QPointF(snap(origin.x()), snap(origin.y())));
}

QList<QRectF> tile(int count, const QRectF& rect) {
    if (count <= 0) return {};
    const qreal width = rect.width();
    const qreal height = rect.height();
    const QSizeF reference = CardGeometry::defaultSize;
    int best = 1;
    qreal bestScale = 0;
    QSizeF bestCell;
    for (int c = 1; c <= count; ++c) {
        const int r = rowCount(count, c);
        // Here c + 1 gaps are taken off, since the margin on both sides counts too. A width of
        // 1000 with 2 columns leaves 940 / 2 = 470, floored to 460 to stay on the grid.
        const qreal cellWidth =
            std::max(std::floor((width - gap * (c + 1)) / c / step) * step, CardGeometry::minSize.width());
        const qreal cellHeight =
            std::max(std::floor((height - gap * (r + 1)) / r / step) * step, CardGeometry::minSize.height());
        // Drops below 1 when the minimum card makes the block larger than `rect`. A width of 500
        // with 2 columns gives 220, raised to 320, so the fit is at most 500 / 700, about 0.71,
        // and crowded column counts score lower.
        const qreal fit =
            std::min({qreal(1), width / (gap * (c + 1) + cellWidth * c), height / (gap * (r + 1) + cellHeight * r)});
        const qreal scale = std::min(cellWidth / reference.width(), cellHeight / reference.height()) * fit;
        if (c == 1 || scale > bestScale || (scale == bestScale && nearerToRoot(c, best, count))) {
            best = c;
            bestScale = scale;
            bestCell = QSizeF(cellWidth, cellHeight);
        }
    }
    const QPointF origin = centredOrigin(rect.center(), blockSize(bestCell, best, rowCount(count, best)));
    return layout(count, best, bestCell, origin);
}

}  // namespace cobaltine::BoardGrid
