/*
 * Draws a team's tinted, rounded frame on a graphics-scene board, with a chip carrying the header
 * and a chevron that opens the team menu. A change of header or size runs layoutChip, which places
 * both child items from chipRect, the calculation that hit testing and the bounding rectangle use
 * too. Presses on the chip go to the frame, which turns them into a click or a run of drag steps;
 * the chevron handles its own. Outcomes leave through callbacks such as onDrag and onMenu, so a
 * drag only reports distances and the frame moves when setBoardFrame is called.
 */
#include "Mirvel/Teams/TeamFrameView.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "Mirvel/Widgets/PlainToolTip.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace mirvel {

namespace {

constexpr qreal cornerRadius = 18;
// The radius is half the height, which gives the chip fully round ends.
constexpr qreal chipX = 12, chipY = 6, chipHeight = 22, chipRadius = 11;
// chipTextRoom exceeds labelInset by 4, so a chip sized to its text leaves the label slightly
// wider than the text and no ellipsis appears.
constexpr qreal minChipWidth = 60, chipSideRoom = 24, chipTextRoom = 50, labelInset = 46;

QColor toColor(const cobaltine::RGB& rgb) {
    return QColor::fromRgbF(float(rgb.red()), float(rgb.green()), float(rgb.blue()), float(rgb.alpha));
}

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// One row of the menu. The action's integer value travels in the QAction's data, and the title is
// UTF-8, so it has to be read with fromUtf8.
struct MenuEntry {
    TeamMenuAction action;
    const char* title;
    bool separatorBefore;
};

// In menu order; the separators set pausing and ungrouping apart.
constexpr std::array<MenuEntry, 8> menuEntries{{
    {TeamMenuAction::rename, "Rename\u2026", false},
    {TeamMenuAction::addClaude, "Add Claude Code", false},
    {TeamMenuAction::addCodex, "Add Codex", false},
    {TeamMenuAction::fit, "Show whole team", false},
    {TeamMenuAction::pause, "Pause team", true},
    {TeamMenuAction::resume, "Resume team", false},
    {TeamMenuAction::ungroup, "Ungroup (keep consoles)", true},
    {TeamMenuAction::close, "Close team\u2026", false},
}};

}  // namespace

// Both children must exist before layoutChip and applyTheme run, as those use them unchecked. The
// callbacks hold a QPointer, so one that outlives the frame does nothing.
TeamFrameView::TeamFrameView(QGraphicsItem* parent) : QGraphicsObject(parent) {
    setObjectName(QStringLiteral("team-frame"));
    setZValue(boardFrameLayer);
    setAcceptedMouseButtons(Qt::LeftButton);
    m_chip = new TeamChipItem(this);
    m_menuButton = new TeamMenuButton(this);  // above the chip
    QPointer<TeamFrameView> self(this);
    // The result tells the caller whether a click handler was there to run.
    m_chip->onPress = [self] {
        if (!self || !self->onChipClick) return false;
        self->onChipClick();
        return true;
    };
    m_menuButton->onClick = [self] {
        if (self) self->showMenu();
    };
    layoutChip();
    applyTheme();
}

// The menu is created without a parent, so the frame has to delete it. The pointer is already null
// if the menu closed and deleted itself.
TeamFrameView::~TeamFrameView() { delete m_menu.data(); }

// setColours replaces all three chip colours at once, so the current background and text are
// passed back to change only the dot.
void TeamFrameView::configure(const QColor& colour, const QString& header) {
    m_colour = colour;
    m_chip->setColours(m_chip->backgroundColour(), colour, m_chip->textColour());
    setHeader(header);
    update();
}

// boundingRect is worked out live from m_header, so the scene must be warned before the text
// changes, and layoutChip must come after it to measure the new text.
void TeamFrameView::setHeader(const QString& header) {
    prepareGeometryChange();  // the chip's width follows the text
    m_header = header;
    setProperty("accessibleName", header);
    m_chip->setProperty("accessibleName", header);
    m_chip->setText(header);
    layoutChip();
}

QRectF TeamFrameView::boardFrame() const { return QRectF(pos(), m_size); }

// The position is applied before the early return, so a pure move skips the layout work. Only a
// new size alters the bounding rectangle and the room for the chip.
void TeamFrameView::setBoardFrame(const QRectF& frame) {
    setPos(frame.topLeft());
    if (frame.size() == m_size) return;
    prepareGeometryChange();
    m_size = frame.size();
    layoutChip();
}

// Removing the item from its scene hands ownership back to this code, so the deletion below is
// what frees it.
void TeamFrameView::removeFromBoard() {
    if (m_menu) m_menu->close();
    if (QGraphicsScene* board = scene()) board->removeItem(this);
    // Later: this may run inside one of the frame's own handlers.
    deleteLater();
}

void TeamFrameView::setPaletteSource(std::function<cobaltine::ThemePalette()> source) {
    m_paletteSource = std::move(source);
    applyTheme();
}

// Without a palette source the catalog's palette is used, which lets the constructor call this
// before a source is set. The dot keeps the team colour whatever the theme.
void TeamFrameView::applyTheme() {
    const cobaltine::ThemePalette chrome =
        m_paletteSource ? m_paletteSource() : cobaltine::ThemeCatalog::palette(std::nullopt, true);
    m_chip->setColours(toColor(chrome.card), m_colour, toColor(chrome.text));
    m_menuButton->setTint(toColor(chrome.textDim()));
}

// In frame coordinates. The text width plus its room is capped by the frame, then raised to the
// minimum, which wins on a narrow frame. Text 100.2 wide asks for 101 + 50 = 151: a frame 300 wide
// allows 276, so the chip is 151; a frame 70 wide allows 46, so it is 60.
QRectF TeamFrameView::chipRect() const {
    const qreal wanted = std::ceil(QFontMetricsF(TeamChipItem::labelFont()).horizontalAdvance(m_header)) + chipTextRoom;
    const qreal width = std::max(minChipWidth, std::min(m_size.width() - chipSideRoom, wanted));
    return QRectF(chipX, chipY, width, chipHeight);
}

// In the chip's own coordinates, unlike menuButtonRect. For a chip 151 wide the label spans 22 to
// 127, and the chevron's box starts at 131 on the same scale.
QRectF TeamFrameView::labelRect() const { return QRectF(22, 3, chipRect().width() - labelInset, 16); }

QRectF TeamFrameView::menuButtonRect() const {
    const QRectF chip = chipRect();
    return QRectF(chip.right() - 20, chip.top() + 4, 14, 14);
}

void TeamFrameView::layoutChip() {
    const QRectF chip = chipRect();
    m_chip->setPos(chip.topLeft());
    m_chip->setGeometry(chip.size(), labelRect());
    m_menuButton->setPos(menuButtonRect().topLeft());
    update();
}

// The union matters when the frame is smaller than the chip: a frame 40 wide still has a chip
// reaching from 12 to 72, which would otherwise lie outside the bounds.
QRectF TeamFrameView::boundingRect() const { return QRectF(QPointF(), m_size).united(chipRect()); }

QPainterPath TeamFrameView::shape() const {
    // Only the chip: clicks on the tint and the border reach the cards and the board below.
    QPainterPath path;
    path.addRect(chipRect());
    return path;
}

void TeamFrameView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    // The outline is pulled in by half the pen, so the whole stroke stays within the frame's size.
    // That is why setBorderWidth needs only a repaint, not a geometry change. A border of 2 gives
    // an inset of 1 and a corner radius of 17.
    const qreal inset = m_borderWidth / 2;
    const QRectF outline = QRectF(QPointF(), m_size).adjusted(inset, inset, -inset, -inset);
    painter->setPen(QPen(withAlpha(m_colour, 0.75), m_borderWidth));
    painter->setBrush(withAlpha(m_colour, 0.05));
    painter->drawRoundedRect(outline, cornerRadius - inset, cornerRadius - inset);
}

QMenu* TeamFrameView::menu() const { return m_menu.data(); }

void TeamFrameView::setBorderWidth(qreal width) {
    if (m_borderWidth == width) return;
    m_borderWidth = width;
    update();
}

// Gives a null string for an action that the table does not list.
QString TeamFrameView::menuTitle(MenuAction action) {
    for (const MenuEntry& entry : menuEntries)
        if (entry.action == action) return QString::fromUtf8(entry.title);
    return {};
}

// Replaces any menu still held, then builds a new one that deletes itself on closing. popup
// returns at once, so the choice arrives later through the triggered handlers, when the frame may
// be gone; hence the QPointer check.
void TeamFrameView::showMenu() {
    delete m_menu.data();
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("team-menu"));
    QPointer<TeamFrameView> self(this);
    for (const MenuEntry& entry : menuEntries) {
        if (entry.separatorBefore) menu->addSeparator();
        QAction* item = menu->addAction(QString::fromUtf8(entry.title));
        item->setData(QVariant::fromValue(int(entry.action)));
        QObject::connect(item, &QAction::triggered, menu, [self, item] {
            bool known = false;
            const int value = item->data().toInt(&known);
            if (!self || !known || !self->onMenu) return;
            self->onMenu(MenuAction(value));
        });
    }
    m_menu = menu;
    // Just below the chevron, wherever the board shows it.
    QPointF below = m_menuButton->mapToScene(QPointF(0, TeamMenuButton::drawnSide + 2));
    QPoint screen;
    // A board shown in several views places the menu by the first one. With no view, the point
    // stays at the screen's origin.
    if (scene() && !scene()->views().isEmpty()) {
        QGraphicsView* view = scene()->views().constFirst();
        screen = view->viewport()->mapToGlobal(view->mapFromScene(below));
    }
    menu->popup(screen);
}

// Screen to viewport, then through the inverse of the view's scene-to-viewport transform. Gives
// nothing when the widget is null or its parent is not a graphics view.
std::optional<QPointF> TeamFrameView::toBoard(const QPointF& screen, QWidget* viewport) const {
    auto* view = viewport ? qobject_cast<QGraphicsView*>(viewport->parentWidget()) : nullptr;
    if (!view) return std::nullopt;
    return view->viewportTransform().inverted().map(viewport->mapFromGlobal(screen));
}

// Accepting the press makes the frame the mouse grabber, so the later moves and the release come
// here even when the pointer leaves the chip.
void TeamFrameView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    m_dragOrigin = event->screenPos();
    m_dragViewport = event->widget();
    m_dragged = false;
    event->accept();
}

// Reports the step since the last converted move, not since the press. At zoom 2, a move of 10
// screen pixels gives a step of 5 board points.
void TeamFrameView::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!m_dragOrigin || !scene()) return;
    // Both ends through the camera as it is now, so each step is in board points whatever the zoom.
    const std::optional<QPointF> a = toBoard(*m_dragOrigin, m_dragViewport);
    const std::optional<QPointF> b = toBoard(event->screenPos(), m_dragViewport);
    // The origin is left alone here, so the next move that converts also covers this distance.
    if (!a || !b) return;
    // There is no minimum distance: one converted move makes the release end a drag instead of
    // counting as a click.
    m_dragged = true;
    m_dragOrigin = event->screenPos();
    if (onDrag) onDrag(*b - *a);
}

// The drag state is copied and cleared first, so the callbacks run with no drag in progress.
void TeamFrameView::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {
    const bool moved = m_dragged;
    m_dragOrigin.reset();
    m_dragViewport.clear();
    if (moved) {
        if (onDragEnded) onDragEnded();
    } else if (onChipClick) {
        onChipClick();
    }
}

// Entering a scene picks up the current palette; leaving one has a null scene and is skipped.
QVariant TeamFrameView::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemSceneHasChanged && scene()) applyTheme();
    return QGraphicsObject::itemChange(change, value);
}

// ---- The chip

TeamChipItem::TeamChipItem(QGraphicsItem* parent) : QGraphicsObject(parent) {
    setObjectName(QStringLiteral("team-chip"));
    setProperty("accessibleRole", QStringLiteral("button"));
    // Presses fall through to the frame, whose shape is the chip.
    setAcceptedMouseButtons(Qt::NoButton);
}

// chipRect measures with this font and paint draws with it. They must stay the same, or the chip's
// width no longer fits its text.
QFont TeamChipItem::labelFont() {
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The label is in the chip's coordinates. Only the size affects the bounds, so a changed label
// alone just repaints.
void TeamChipItem::setGeometry(const QSizeF& size, const QRectF& label) {
    if (size != m_size) prepareGeometryChange();
    m_size = size;
    m_label = label;
    update();
}

void TeamChipItem::setColours(const QColor& background, const QColor& dot, const QColor& text) {
    m_background = background;
    m_dot = dot;
    m_textColour = text;
    update();
}

void TeamChipItem::setText(const QString& text) {
    m_text = text;
    update();
}

void TeamChipItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_background);
    painter->drawRoundedRect(boundingRect(), chipRadius, chipRadius);
    painter->setBrush(m_dot);
    // Centred on the chip's height of 22: 7 above, 8 for the dot, 7 below.
    painter->drawEllipse(QRectF(9, 7, 8, 8));
    // The header is outside text: drawn as plain text, cut with an ellipsis where the chip ends.
    const QFont font = labelFont();
    painter->setFont(font);
    painter->setPen(m_textColour);
    const QString shown = QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, std::max<qreal>(0, m_label.width()));
    painter->drawText(m_label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- The menu chevron

TeamMenuButton::TeamMenuButton(QGraphicsItem* parent) : QGraphicsObject(parent) {
    setObjectName(QStringLiteral("team-menu-button"));
    setProperty("accessibleName", QStringLiteral("Team menu"));
    setProperty("accessibleRole", QStringLiteral("button"));
    setToolTip(plainToolTip(QStringLiteral("Team menu")));
    setAcceptedMouseButtons(Qt::LeftButton);
}

void TeamMenuButton::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

void TeamMenuButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_tint, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const QPointF points[] = {{3.5, 5.5}, {7, 9}, {10.5, 5.5}};
    painter->drawPolyline(points, 3);
}

// Taking the left press here keeps it from the frame, so pressing the chevron starts no drag and
// no chip click.
void TeamMenuButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    event->accept();
}

// The press made this item the grabber, so the release arrives wherever the pointer is. Letting go
// outside the button cancels the click.
void TeamMenuButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (boundingRect().contains(event->pos()) && onClick) onClick();
}

}  // namespace mirvel
