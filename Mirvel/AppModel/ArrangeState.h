#pragma once

#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <map>

namespace mirvel {

// One board layout as the layout commands' undo and redo bring it back: the workspace that was shown, the
// frames of its arranged cards (board points), the zoom and the board point at the centre of the view. A plain
// value kept only inside the window's undo stack; main thread.
struct ArrangeState {
    QUuid workspaceId;
    std::map<QUuid, QRectF> frames;
    double zoom = 1;
    QPointF center;

    friend bool operator==(const ArrangeState&, const ArrangeState&) = default;
};

}  // namespace mirvel
