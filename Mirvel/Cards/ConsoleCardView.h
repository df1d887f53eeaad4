#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountChoice.h"
#include "CobaltineKit/Board/CardHitGeometry.h"
#include "CobaltineKit/Board/ResizeHandle.h"
#include "CobaltineKit/Orchestrator/ResolvedAction.h"
#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleState.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"
#include "Mirvel/AppModel/ConsoleCardHandle.h"
#include "Mirvel/Board/BoardCard.h"
#include "Mirvel/Cards/CardBody.h"

#include <QColor>
#include <QGraphicsObject>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QVariantAnimation>

#include <array>
#include <functional>
#include <optional>

namespace cobaltine {
class ScaleMotion;
class TerminalHost;
}  // namespace cobaltine

namespace mirvel {

class CardGrip;
class CardNoticeView;
class CardTitleBar;
class ResizeHandleView;
class ResumeToastView;

// One console on the board: a board item at the console's frame (board coordinates, y down) that frames the
// terminal item of the console's host under a title bar, and carries everything besides the terminal that the
// user touches: selection border and corner handles, moving by the title bar and resizing by the corners with
// optional grid snapping, the card menu, the restart, duplicate and close buttons, notices, the resume toast,
// the usage-limit toast's slot, the link outline and the bell flash. It holds no console logic: the model
// pushes state, account and name in, and hears the user through the sixteen callbacks (unset ones do nothing).
// Main thread.
class ConsoleCardView : public QGraphicsObject,
                        public BoardCard,
                        public ConsoleCardHandle,
                        public cobaltine::ThemeAware {
    Q_OBJECT
    Q_PROPERTY(QString accessibilityValue READ accessibilityValue)
public:
    using HandoffTarget = CardHandoffTarget;

    static constexpr QSizeF defaultSize{640, 420};
    static constexpr qreal overlayGap = 6;
    // The terminal's first rows (where a restored console says so, and an agent starts) stay readable: the
    // resume toast, the limit toast and the notice stack below them, never higher than `overlayTop`.
    static constexpr qreal overlayTop = 40;
    static constexpr int rowsKeptClear = 2;
    static constexpr qreal dimmedOpacity = 0.6;
    static constexpr int bellMilliseconds = 600;

    // The terminal of `host` (made with a board item front) goes inside the card.
    ConsoleCardView(cobaltine::TerminalHost* host, const QString& name, cobaltine::AgentKind agent,
                    const QColor& dotColor, QGraphicsItem* parent = nullptr);
    ~ConsoleCardView() override;

    cobaltine::TerminalHost* host() const;
    cobaltine::AgentKind agent() const { return m_agent; }
    CardTitleBar* titleBar() const { return m_titleBar; }
    const std::array<ResizeHandleView*, 4>& handles() const { return m_handles; }
    ResumeToastView* resumeToast() const { return m_resumeToast; }
    // Where the overlays begin: below the terminal's first `rowsKeptClear` rows.
    qreal overlayStart() const;
    CardNoticeView* notice() const { return m_notice; }

    // BoardItem. The frame in board points; the item sits at its origin.
    QGraphicsObject* boardObject() override { return this; }
    QRectF boardFrame() const override { return QRectF(pos(), m_size); }
    void setBoardFrame(const QRectF& frame) override;

    // BoardCard.
    QGraphicsItem* terminalItem() override;
    cobaltine::TerminalHost* terminalHost() override { return host(); }
    void dismissNotice() override;
    void setFocusIconVisible(bool visible) override;

    // ConsoleCardHandle: the model's side (a hidden notice, the callbacks, state and pill, name, account).
    void hideNotice() override { dismissNotice(); }
    void setCallbacks(ConsoleCardCallbacks callbacks) override;
    void showState(cobaltine::ConsoleState state, const std::optional<QString>& text, bool paused) override;
    void setAccountName(const std::optional<QString>& name) override;
    void showLimitToast(const QString& accountName, const QList<cobaltine::ClaudeAccountChoice>& choices,
                        std::function<void(const std::optional<QUuid>& accountId)> onContinue,
                        std::function<void()> onDismiss) override;
    void removeLimitToast() override { setLimitToast(nullptr); }
    bool hasLimitToast() const override { return m_limitToast; }
    bool isOnBoard() const override { return scene() != nullptr; }
    QSizeF size() const { return m_size; }
    // The board's zoom, which sizes the zoomed-out hit areas. Followed by itself from its paints; the board
    // may set it at once on every camera change.
    void setBoardZoom(qreal zoom);
    qreal boardZoom() const { return m_zoom; }

    // Pushed by the model; setting it does nothing by itself (the model updates pill, border and dimming).
    void setState(cobaltine::ConsoleState state) { m_state = state; }
    cobaltine::ConsoleState state() const { return m_state; }
    // Set by the board controller: border, dimming and the corner handles follow.
    void setCardSelected(bool selected) override;
    bool isCardSelected() const override { return m_selected; }
    bool isHovering() const { return m_hovering; }

    // The usage-limit toast's slot: the card adopts the item and lays it out by its size; null removes it.
    void setLimitToast(QGraphicsObject* toast);
    QGraphicsObject* limitToast() const { return m_limitToast; }

    void setLinked(bool linked) override;
    bool isLinked() const { return m_linked; }
    void showResumeToast(std::function<void()> accept, std::function<void()> dismiss) override;
    void hideResumeToast() override;
    void showNotice(const QString& text, double seconds) override;
    void setName(const QString& name) override;
    QString name() const override;
    bool terminalHasFocus() const override;
    void flashBell() override;
    bool isFlashingBell() const { return m_bell.state() == QAbstractAnimation::Running; }
    void updateBorder();
    void updateDimming();
    QColor agentColor() const;
    // The border as drawn now (during a bell flash, the flash's colour).
    QColor borderColor() const;
    qreal borderWidth() const { return m_borderWidth; }
    qreal cornerRadius() const { return m_cornerRadius; }
    bool hasShadow() const { return m_shadow.isValid(); }
    QColor shadowColor() const { return m_shadow; }
    void applyTheme() override;
    // "x,y,w,h": the board frame, each rounded to the nearest whole number, halves away from zero.
    QString accessibilityValue() const;

    // Move and resize: from the start frame and the total movement, never from the previous step.
    void beginDrag();
    void continueMove(QPointF delta);
    void continueResize(cobaltine::ResizeHandle handle, QPointF delta);
    enum class Gesture { move, resize };
    void finishDrag(Gesture gesture);
    std::optional<QRectF> dragStart() const { return m_dragStart; }

    // What a point of the card (card coordinates) hits at the current zoom: controls before corner squares
    // before the band below the title bar.
    cobaltine::CardHitGeometry::Target hitTarget(QPointF point) const;
    // The frames (card coordinates) of the shown controls: chevron, restart, duplicate, close, resume toast,
    // limit toast, notice.
    QList<QRectF> controlFrames() const;

    // Buttons and the card menu.
    void restartTapped();
    void duplicateTapped();
    void closeTapped();
    void chevronTapped();
    void spawnItem(const QVariant& data);
    void pauseItem();
    void continueItem(const QVariant& data);
    void handoffItem(const QVariant& data);

    std::function<void()> onSelect;
    std::function<void(const QRectF& boardFrame)> onMoved;
    std::function<void(const QRectF& boardFrame)> onResized;
    std::function<void()> onRestart;
    std::function<void()> onDuplicate;
    std::function<void()> onClose;
    std::function<void(const QString& name)> onRename;
    std::function<void(cobaltine::AgentKind agent)> onSpawnRequest;
    std::function<void()> onPauseToggle;
    std::function<bool()> isPausedProvider;
    std::function<void(const cobaltine::ResolvedHandoffDestination& destination)> onHandoff;
    std::function<QList<cobaltine::ClaudeAccountChoice>()> handoffClaudeAccounts;
    std::function<void(const std::optional<QUuid>& accountId)> onHandoffToClaudeAccount;
    std::function<QList<HandoffTarget>()> handoffTargets;
    std::function<QList<cobaltine::ClaudeAccountChoice>()> continueTargets;
    std::function<void(const std::optional<QUuid>& accountId)> onContinueOn;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void layout();
    void wireTitleBar();
    QColor baseBorderColor() const;

    QPointer<cobaltine::TerminalHost> m_host;
    cobaltine::AgentKind m_agent;
    CardTitleBar* m_titleBar;
    std::array<ResizeHandleView*, 4> m_handles{};
    CardNoticeView* m_notice;
    CardGrip* m_grip;
    ResumeToastView* m_resumeToast = nullptr;
    QPointer<QGraphicsObject> m_limitToast;
    QSizeF m_size = defaultSize;
    qreal m_zoom = 1;
    cobaltine::ConsoleState m_state = cobaltine::ConsoleState::ready;
    std::optional<QRectF> m_dragStart;
    QPointF m_dragTotal;
    bool m_dragSnaps = true;
    bool m_hovering = false;
    bool m_selected = false;
    bool m_linked = false;
    bool m_zoomQueued = false;

    // The look, from the last applyTheme.
    QColor m_background;
    QColor m_accent;
    qreal m_cornerRadius = 14;
    QColor m_shadow;  // invalid: no shadow
    // The body drawn from slices per zoom step, and whether the zoom is moving (slices are scaled coarsely).
    CardBody m_body;
    cobaltine::ScaleMotion* m_motion;
    QColor m_border;
    qreal m_borderWidth = 1;
    QVariantAnimation m_bell;
};

}  // namespace mirvel
