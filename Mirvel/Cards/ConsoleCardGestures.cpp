// The card's gestures: moving by the title bar and resizing by a corner, from the start frame and the total
// movement with optional snapping, clamped into the board at the release; and what a point of the card hits.
#include "Mirvel/Cards/ConsoleCardView.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/BoardGrid.h"
#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ResizeHandleView.h"
#include "Mirvel/Cards/ResumeToastView.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"

namespace mirvel {

// Fixes what the whole gesture is measured from: the frame, a zero total and the snap setting.
// Reading the setting once keeps a drag from switching between snapped and free halfway.
void ConsoleCardView::beginDrag() {
    m_dragStart = boardFrame();
    m_dragTotal = QPointF(0, 0);
    m_dragSnaps = ChromeLook::current().board.snapToGrid;
}

void ConsoleCardView::continueMove(QPointF delta) {
    if (!m_dragStart) return;
    // Deltas add up unsnapped and are applied to the start frame, so many small steps still reach
    // the next grid position instead of being rounded away one by one.
    m_dragTotal += delta;
    setBoardFrame(cobaltine::BoardGrid::move(*m_dragStart, m_dragTotal, m_dragSnaps));
}

void ConsoleCardView::continueResize(cobaltine::ResizeHandle handle, QPointF delta) {
    if (!m_dragStart) return;
    m_dragTotal += delta;
    setBoardFrame(cobaltine::BoardGrid::resize(handle, m_dragSnaps, *m_dragStart, m_dragTotal));
}

void ConsoleCardView::finishDrag(Gesture gesture) {
    const auto& report = gesture == Gesture::move ? onMoved : onResized;
    if (!report) return;
    const QRectF clamped = cobaltine::BoardBounds::clamp(boardFrame(), cobaltine::BoardBounds::rect());
    // The callback gets the same clamped frame that the card now shows, so the two cannot differ.
    // A frame already inside the board is not set again.
    if (clamped != boardFrame()) setBoardFrame(clamped);
    report(clamped);
}

QList<QRectF> ConsoleCardView::controlFrames() const {
    QList<QRectF> frames;
    const auto add = [&](const QGraphicsItem* item) {
        // Null items (no toast is up) and hidden ones are left out, so they take no hits.
        if (item && item->isVisible()) frames << mapRectFromItem(item, item->boundingRect());
    };
    add(m_titleBar->chevronButton());
    add(m_titleBar->restartButton());
    add(m_titleBar->duplicateButton());
    add(m_titleBar->closeButton());
    add(m_resumeToast);
    add(m_limitToast.data());
    add(m_notice);
    return frames;
}

cobaltine::CardHitGeometry::Target ConsoleCardView::hitTarget(QPointF point) const {
    if (!isVisible()) return cobaltine::CardHitGeometry::Target::none();
    QList<QPointF> corners;
    // Handles are shown and hidden with the selection, so an unselected card offers no corners to
    // hit.
    if (m_selected)
        for (const ResizeHandleView* handle : m_handles)
            corners << mapRectFromItem(handle, handle->boundingRect()).center();
    return cobaltine::CardHitGeometry::target(corners, controlFrames(), point, m_size, m_zoom);
}

}  // namespace mirvel
