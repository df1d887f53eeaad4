/*
 * Builds the card's child items, lays them out, paints the card's body and turns pushes from the
 * model into look and overlays. Size changes go through setBoardFrame into layout(), which places
 * the title bar, terminal, corner handles and the stack of toasts and notice. State, selection,
 * hover and theme end up in stored fields through updateBorder, updateDimming and applyTheme, and
 * paint() draws from those fields. The grip is told before the size, the zoom or the selection
 * changes, so that order has to be kept. User input leaves through the callbacks, which are tested
 * before each call.
 */
#include "Mirvel/Cards/ConsoleCardView.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalView/ScaleMotion.h"
#include "Mirvel/Cards/CardGrip.h"
#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Cards/CardShadow.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/LimitToastView.h"
#include "Mirvel/Cards/ResizeHandleView.h"
#include "Mirvel/Cards/ResumeToastView.h"
#include "Mirvel/Cards/StatusPillView.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace mirvel {

using cobaltine::AgentKind;
using cobaltine::ConsoleState;
using cobaltine::ResizeHandle;

namespace {

// paint() draws the shadow with this blur, shifted down by the offset, and kPaintMargin is derived
// from the same two values. The outline's outset must stay within that margin, or the dashes would
// fall outside boundingRect() and leave traces.
constexpr qreal kShadowBlur = 14;
constexpr qreal kShadowOffset = 4;
constexpr qreal kOutlineOutset = 4;
constexpr qreal kOutlineRadius = 16;
// Room round the card for the shadow, the outline and the border.
const qreal kPaintMargin = CardShadow::reach(kShadowBlur) + kShadowOffset;

}  // namespace

ConsoleCardView::ConsoleCardView(cobaltine::TerminalHost* host, const QString& name, AgentKind agent,
                                 const QColor& dotColor, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_host(host), m_agent(agent), m_titleBar(new CardTitleBar(agent, dotColor, this)),
      m_notice(new CardNoticeView(this)), m_grip(new CardGrip(*this)),
      m_motion(new cobaltine::ScaleMotion([this] { update(); }, this)) {
    setObjectName(QStringLiteral("console-card"));
    setProperty("accessibilityRole", QStringLiteral("group"));
    setProperty("accessibilityLabel", name);
    setAcceptHoverEvents(true);
    m_titleBar->setName(name);
    // Stacking inside the card: title bar 1, both toasts 2, notice 2.5, corner handles 3. A handle
    // therefore stays on top where it overlaps the title bar's end.
    m_titleBar->setZValue(1);
    if (cobaltine::TerminalItem* terminal = m_host ? m_host->item() : nullptr) {
        terminal->setParentItem(this);
        terminal->setApplicationKeys(Shortcuts::applicationKeys());
    }
    for (std::size_t i = 0; i < m_handles.size(); ++i) {
        const ResizeHandle corner = cobaltine::allResizeHandles[i];
        auto* handle = new ResizeHandleView(corner, this);
        handle->setZValue(3);
        handle->onBegan = [this] { beginDrag(); };
        // The corner is captured by value because the callback runs long after this loop iteration
        // has ended.
        handle->onDrag = [this, corner](QPointF delta) { continueResize(corner, delta); };
        handle->onEnded = [this] { finishDrag(Gesture::resize); };
        m_handles[i] = handle;
    }
    m_notice->setZValue(2.5);
    m_notice->onLayoutChange = [this] { layout(); };
    m_bell.setDuration(bellMilliseconds);
    connect(&m_bell, &QVariantAnimation::valueChanged, this, [this] { update(); });
    wireTitleBar();
    // Has to come after the loop: applyTheme() and the layout() inside it dereference all four
    // handles, which are null until then.
    applyTheme();
    layout();
}

ConsoleCardView::~ConsoleCardView() {
    // The host owns the terminal: it leaves the card rather than dying with it.
    if (cobaltine::TerminalItem* terminal = m_host ? m_host->item() : nullptr) {
        // A terminal that has moved to another parent is left alone. One still in here must be
        // detached, because a graphics item deletes its children when it is destroyed.
        if (terminal->parentItem() == this) {
            terminal->setParentItem(nullptr);
            // Without a parent the terminal would stay in the scene as a top-level item; removing
            // it hands it back without deleting it.
            if (terminal->scene()) terminal->scene()->removeItem(terminal);
        }
    }
}

cobaltine::TerminalHost* ConsoleCardView::host() const { return m_host; }

// The lambdas look up the card's callbacks when they run, not now, so setCallbacks() can fill or
// replace them at any time after construction.
void ConsoleCardView::wireTitleBar() {
    m_titleBar->onClick = [this] {
        if (onSelect) onSelect();
    };
    m_titleBar->onDragBegan = [this] {
        // Selection comes first, so dragging an unselected card by its title bar also selects it.
        if (onSelect) onSelect();
        beginDrag();
    };
    m_titleBar->onDrag = [this](QPointF delta) { continueMove(delta); };
    m_titleBar->onDragEnded = [this] { finishDrag(Gesture::move); };
    m_titleBar->onRename = [this](const QString& name) {
        setProperty("accessibilityLabel", name);
        if (onRename) onRename(name);
    };
    m_titleBar->restartButton()->onClick = [this] { restartTapped(); };
    m_titleBar->duplicateButton()->onClick = [this] { duplicateTapped(); };
    m_titleBar->closeButton()->onClick = [this] { closeTapped(); };
    m_titleBar->chevronButton()->onClick = [this] { chevronTapped(); };
}

void ConsoleCardView::restartTapped() {
    if (onRestart) onRestart();
}

void ConsoleCardView::duplicateTapped() {
    if (onDuplicate) onDuplicate();
}

void ConsoleCardView::closeTapped() {
    if (onClose) onClose();
}

// Frame and zoom.

void ConsoleCardView::setBoardFrame(const QRectF& frame) {
    // A pure move ends at the size test below: the children follow their parent, so no layout is
    // needed and the terminal keeps its size.
    if (frame.topLeft() != pos()) setPos(frame.topLeft());
    if (frame.size() == m_size) return;
    // Must run before m_size changes: boundingRect() is computed from m_size, and the scene needs
    // the old rectangle to update its index and repaint the area left behind.
    prepareGeometryChange();
    m_grip->geometryWillChange();
    m_size = frame.size();
    layout();
}

void ConsoleCardView::setBoardZoom(qreal zoom) {
    // Written as a negation so that NaN is refused along with zero and negative zooms.
    if (!(zoom > 0) || zoom == m_zoom) return;
    m_grip->geometryWillChange();
    m_zoom = zoom;
}

// Places all children from m_size alone and can be run again at any time. At the default 640 by
// 420 the terminal gets 628 by 384 at (6, 30): 6 points free at the left, right and bottom, 30 at
// the top for the title bar.
void ConsoleCardView::layout() {
    const qreal w = m_size.width();
    const qreal h = m_size.height();
    m_titleBar->setPos(0, 0);
    m_titleBar->setWidth(w);
    // Only when it changed: relayouts for toasts and notices must not resize the pseudo-terminal.
    if (cobaltine::TerminalItem* terminal = m_host ? m_host->item() : nullptr) {
        if (terminal->pos() != QPointF(6, 30)) terminal->setPos(6, 30);
        // A card narrower than 12 or lower than 36 gives the terminal a zero size, never a
        // negative one.
        terminal->setSize(QSizeF(std::max<qreal>(0, w - 12), std::max<qreal>(0, h - 36)));
    }
    // Paired by index with m_handles, so this order (top left, top right, bottom left, bottom
    // right) has to agree with allResizeHandles. Each handle is shifted by half its side to centre
    // it on the corner.
    const std::array<QPointF, 4> centres{QPointF(0, 0), QPointF(w, 0), QPointF(0, h), QPointF(w, h)};
    for (std::size_t i = 0; i < m_handles.size(); ++i)
        m_handles[i]->setPos(centres[i] - QPointF(ResizeHandleView::side / 2, ResizeHandleView::side / 2));
    // y runs down the stack: each toast present moves what follows by its own height plus the gap.
    // With no toast the notice sits right at overlayStart().
    qreal y = overlayStart();
    if (m_resumeToast) {
        m_resumeToast->setPos((w - ResumeToastView::size.width()) / 2, y);
        y += ResumeToastView::size.height() + overlayGap;
    }
    if (m_limitToast) {
        const QSizeF size = m_limitToast->boundingRect().size();
        m_limitToast->setPos((w - size.width()) / 2, y);
        y += size.height() + overlayGap;
    }
    // Leaves 10 points on either side of the label.
    const qreal width = m_notice->labelWidth() + 20;
    m_notice->setSize({width, CardNoticeView::height});
    m_notice->setPos((w - width) / 2, y);
    m_grip->geometryWillChange();
    update();
}

// Uses the terminal's position, so layout() places the terminal before asking. With cells 16 high,
// two rows kept clear give 30 + 32 + 6 = 68; with cells 1 high the sum is 38 and overlayTop, 40,
// wins.
qreal ConsoleCardView::overlayStart() const {
    cobaltine::TerminalItem* terminal = m_host ? m_host->item() : nullptr;
    if (!terminal) return overlayTop;
    const qreal rows = qreal(rowsKeptClear) * terminal->painter().cellHeight();
    return std::max(overlayTop, terminal->pos().y() + rows + overlayGap);
}

// Selection, border and dimming.

void ConsoleCardView::setCardSelected(bool selected) {
    m_grip->geometryWillChange();
    m_selected = selected;
    // Both updates read m_selected, so they follow the assignment: selecting a card changes its
    // border and also lifts any dimming.
    updateBorder();
    updateDimming();
    for (ResizeHandleView* handle : m_handles) handle->setVisible(selected);
}

QColor ConsoleCardView::agentColor() const {
    const cobaltine::ThemePalette palette = ChromeLook::current().palette;
    switch (m_agent) {
    case AgentKind::claude: return ChromeLook::color(palette.claude);
    case AgentKind::codex: return ChromeLook::color(palette.codex);
    case AgentKind::zsh: return ChromeLook::color(palette.shell);
    }
    // Reached only by a value outside the three enumerators; it is drawn like a shell.
    return ChromeLook::color(palette.shell);
}

// The first match wins: selection, then a console that needs the user, then the agent's colour.
// That colour is at full strength only while working; otherwise its alpha is cut to 60 percent, so
// 1.0 becomes 0.6.
QColor ConsoleCardView::baseBorderColor() const {
    if (m_selected) return m_accent;
    if (m_state == ConsoleState::needsYou) return ChromeLook::color(ChromeLook::current().palette.needsYou);
    QColor colour = agentColor();
    if (m_state != ConsoleState::working) colour.setAlphaF(colour.alphaF() * 0.6f);
    return colour;
}

void ConsoleCardView::updateBorder() {
    m_borderWidth = m_selected ? 1.5 : 1;
    m_border = baseBorderColor();
    update();
}

QColor ConsoleCardView::borderColor() const {
    // m_border itself is not touched by a flash, so the normal border is back as soon as the
    // animation stops.
    return isFlashingBell() ? m_bell.currentValue().value<QColor>() : m_border;
}

void ConsoleCardView::updateDimming() {
    const bool idle = m_state == ConsoleState::ready || m_state == ConsoleState::exited;
    // Dimming needs all four: an idle state, the board setting, no selection and no hover.
    // Whatever changes one of them has to call this method again.
    const bool dim = idle && ChromeLook::current().board.dimIdleCards && !m_selected && !m_hovering;
    setOpacity(dim ? dimmedOpacity : 1);
}

void ConsoleCardView::flashBell() {
    // A flash during a flash starts over.
    m_bell.stop();
    m_bell.setStartValue(ChromeLook::color(ChromeLook::current().palette.needsYou));
    // The flash fades to the border as it is at this moment. A border change during the flash
    // shows only once the flash has ended.
    m_bell.setEndValue(m_border);
    m_bell.start();
    update();
}

// Overlays.

void ConsoleCardView::setLimitToast(QGraphicsObject* toast) {
    // Setting the toast already in the slot must stop here, or the code below would delete it and
    // then adopt it again.
    if (m_limitToast == toast) return;
    if (m_limitToast) {
        m_limitToast->setVisible(false);
        // Removal can be asked for from the toast's own button, so the object has to survive until
        // control is back in the event loop. It is hidden at once because it remains a child until
        // then.
        m_limitToast->deleteLater();
    }
    m_limitToast = toast;
    if (toast) {
        toast->setParentItem(this);
        toast->setZValue(2);
    }
    layout();
}

void ConsoleCardView::showResumeToast(std::function<void()> accept, std::function<void()> dismiss) {
    // Clears any earlier toast first, so the card never has two and the old callbacks can no
    // longer run.
    hideResumeToast();
    m_resumeToast = new ResumeToastView(this);
    m_resumeToast->setZValue(2);
    m_resumeToast->onAccept = std::move(accept);
    m_resumeToast->onDismiss = std::move(dismiss);
    layout();
}

void ConsoleCardView::hideResumeToast() {
    if (!m_resumeToast) return;
    // Later: the toast may be in the middle of its own press.
    m_resumeToast->onAccept = nullptr;
    m_resumeToast->onDismiss = nullptr;
    m_resumeToast->setVisible(false);
    m_resumeToast->deleteLater();
    // Cleared before layout(), so the toasts and notice below move up into the freed space.
    m_resumeToast = nullptr;
    layout();
}

void ConsoleCardView::showNotice(const QString& text, double seconds) { m_notice->show(text, seconds); }

void ConsoleCardView::dismissNotice() {
    m_notice->hide();
    layout();
}

// The model's side.

QGraphicsItem* ConsoleCardView::terminalItem() { return m_host ? m_host->item() : nullptr; }

void ConsoleCardView::setFocusIconVisible(bool visible) {
    if (m_titleBar->focusIcon()->isVisible() != visible) m_titleBar->focusIcon()->setVisible(visible);
}

// Replaces the whole set: a callback left empty in the argument also clears the one set before.
void ConsoleCardView::setCallbacks(ConsoleCardCallbacks callbacks) {
    onSelect = std::move(callbacks.onSelect);
    onMoved = std::move(callbacks.onMoved);
    onResized = std::move(callbacks.onResized);
    onRestart = std::move(callbacks.onRestart);
    onDuplicate = std::move(callbacks.onDuplicate);
    onClose = std::move(callbacks.onClose);
    onRename = std::move(callbacks.onRename);
    onSpawnRequest = std::move(callbacks.onSpawnRequest);
    onPauseToggle = std::move(callbacks.onPauseToggle);
    isPausedProvider = std::move(callbacks.isPausedProvider);
    onHandoff = std::move(callbacks.onHandoff);
    handoffClaudeAccounts = std::move(callbacks.handoffClaudeAccounts);
    onHandoffToClaudeAccount = std::move(callbacks.onHandoffToClaudeAccount);
    handoffTargets = std::move(callbacks.handoffTargets);
    continueTargets = std::move(callbacks.continueTargets);
    onContinueOn = std::move(callbacks.onContinueOn);
}

void ConsoleCardView::showState(ConsoleState state, const std::optional<QString>& text, bool paused) {
    m_state = state;
    m_titleBar->pill()->update(state, paused, text);
    // The pill's content has just changed, so the title bar is laid out again around it. The
    // border and dimming below depend on m_state, which is already set.
    m_titleBar->layout();
    updateBorder();
    updateDimming();
}

void ConsoleCardView::setAccountName(const std::optional<QString>& name) {
    m_titleBar->setAccountName(name);
    m_titleBar->layout();
    // Assistive tools read the account with the card.
    setProperty("accessibleDescription", name.value_or(QString()));
}

void ConsoleCardView::showLimitToast(const QString& accountName, const QList<cobaltine::ClaudeAccountChoice>& choices,
                                     std::function<void(const std::optional<QUuid>& accountId)> onContinue,
                                     std::function<void()> onDismiss) {
    auto* toast = new LimitToastView(accountName, choices);
    toast->onContinue = std::move(onContinue);
    toast->onDismiss = std::move(onDismiss);
    // Both callbacks are in place before the card adopts the toast. This also retires any limit
    // toast shown earlier.
    setLimitToast(toast);
}

void ConsoleCardView::setLinked(bool linked) {
    m_linked = linked;
    update();
}

void ConsoleCardView::setName(const QString& name) {
    m_titleBar->setName(name);
    setProperty("accessibilityLabel", name);
}

QString ConsoleCardView::name() const { return m_titleBar->name(); }

bool ConsoleCardView::terminalHasFocus() const {
    const cobaltine::TerminalItem* terminal = m_host ? m_host->item() : nullptr;
    return terminal && terminal->hasFocus();
}

QString ConsoleCardView::accessibilityValue() const {
    const QRectF frame = boardFrame();
    // For example, a frame at (10.5, -2.5) of 640 by 420 reads "11,-3,640,420".
    const auto whole = [](qreal v) { return QString::number(qint64(std::round(v))); };
    return whole(frame.x()) + u',' + whole(frame.y()) + u',' + whole(frame.width()) + u',' + whole(frame.height());
}

// Look.

void ConsoleCardView::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    m_background = ChromeLook::color(look.palette.card);
    m_accent = ChromeLook::color(look.palette.accent);
    switch (look.board.corners) {
    case cobaltine::CardCorners::square: m_cornerRadius = 4; break;
    case cobaltine::CardCorners::rounded: m_cornerRadius = 14; break;
    case cobaltine::CardCorners::round: m_cornerRadius = 22; break;
    }
    // An invalid colour stands for no shadow, and paint() tests just that. The alpha is about 45
    // percent on a dark palette and 16 percent on a light one.
    m_shadow = look.board.shadows ? QColor(0, 0, 0, look.palette.isDark ? 115 : 41) : QColor();
    m_titleBar->applyTheme();
    m_notice->applyTheme();
    if (m_resumeToast) m_resumeToast->applyTheme();
    for (ResizeHandleView* handle : m_handles) handle->applyTheme();
    layout();
    // Comes after the palette has been read, because a selected card's border is m_accent.
    updateBorder();
    updateDimming();
}

QRectF ConsoleCardView::boundingRect() const {
    return QRectF(QPointF(0, 0), m_size).adjusted(-kPaintMargin, -kPaintMargin, kPaintMargin, kPaintMargin);
}

// Smaller than boundingRect(): the margin for shadow and outline is painted but takes no mouse
// input for the card.
QPainterPath ConsoleCardView::shape() const {
    QPainterPath path;
    path.addRect(QRectF(QPointF(0, 0), m_size));
    return path;
}

void ConsoleCardView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // The zoom comes with the paint; hit areas follow it once the paint is over.
    const QTransform& world = painter->worldTransform();
    // The length of the transformed x unit vector, which gives the scale even if the view is
    // rotated: m11 = 1.5 and m12 = 0 give 1.5.
    const qreal zoom = std::hypot(world.m11(), world.m12());
    // Queued because setBoardZoom() announces a geometry change, which must not happen during a
    // paint. The flag allows one pending call at a time, and with the card as context a call still
    // pending when the card is destroyed is dropped.
    if (zoom > 0 && std::abs(zoom - m_zoom) > 1e-6 && !m_zoomQueued) {
        m_zoomQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this, zoom] {
                m_zoomQueued = false;
                setBoardZoom(zoom);
            },
            Qt::QueuedConnection);
    }
    const QRectF bounds(QPointF(0, 0), m_size);
    const bool moving = m_motion->note(zoom);
    if (m_shadow.isValid())
        CardShadow::paint(*painter, bounds.translated(0, kShadowOffset), m_cornerRadius, kShadowBlur, m_shadow,
                          !moving);
    CardBody::Look look{m_cornerRadius, m_borderWidth, m_background, borderColor(), std::nullopt};
    // The terminal covers its own rect opaquely: filling under it as well costs a card's worth of pixels a
    // frame. Dimmed, the terminal shows what is under it, so the body is filled whole.
    const cobaltine::TerminalItem* terminal = m_host ? m_host->item() : nullptr;
    if (terminal && terminal->isVisible() && terminal->parentItem() == this && effectiveOpacity() >= 1) {
        const QRectF hole(terminal->pos(), terminal->size());
        // Margins from each edge of the card to the terminal. At 640 by 420 with the terminal at
        // (6, 30) sized 628 by 384 they are 6, 30, 640 - 634 = 6 and 420 - 414 = 6.
        look.hole = QMarginsF(hole.left(), hole.top(), m_size.width() - hole.right(), m_size.height() - hole.bottom());
    }
    m_body.paint(*painter, m_size, look, !moving);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_linked) {
        QPen dashed(m_accent, 2);
        dashed.setDashPattern({3, 2});  // 6 on, 4 off, in pen widths
        painter->setPen(dashed);
        painter->drawRoundedRect(bounds.adjusted(-kOutlineOutset, -kOutlineOutset, kOutlineOutset, kOutlineOutset),
                                 kOutlineRadius, kOutlineRadius);
    }
}

// Mouse.

void ConsoleCardView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // An ignored press is passed on to the item beneath, so other buttons still reach the
        // board.
        event->ignore();
        return;
    }
    if (onSelect) onSelect();
    if (cobaltine::TerminalItem* terminal = m_host ? m_host->item() : nullptr) terminal->setFocus(Qt::MouseFocusReason);
}

// A drag on the card's body never reaches the board.
void ConsoleCardView::mouseMoveEvent(QGraphicsSceneMouseEvent*) {}

void ConsoleCardView::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {}

void ConsoleCardView::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
    m_hovering = true;
    updateDimming();
}

void ConsoleCardView::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
    m_hovering = false;
    updateDimming();
}

QVariant ConsoleCardView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // The change is also reported when the card leaves its scene; scene() is null then and nothing
    // is restyled. On joining, the card picks up the look that is current by now.
    if (change == ItemSceneHasChanged && scene()) applyTheme();
    return QGraphicsObject::itemChange(change, value);
}

}  // namespace mirvel
