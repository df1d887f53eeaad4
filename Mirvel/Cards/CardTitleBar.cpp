/*
 * Lays out and paints a card's title strip, edits the name in place and turns mouse input into
 * press, drag and click callbacks. Setters that change a width or text end in layout, which works
 * from the right edge inwards and gives the name and account what is left. A rename runs from
 * beginRename to endRename, with m_renaming deciding whether layout hides the account and turns
 * the cached effect off. A press lives in m_dragOrigin: while that is empty, moves and releases do
 * nothing.
 */
#include "Mirvel/Cards/CardTitleBar.h"

#include "CobaltineKit/Base/TextFold.h"

#include "Mirvel/Cards/CachedChromeEffect.h"
#include "Mirvel/Cards/StatusPillView.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"
#include "Mirvel/Widgets/LabelItem.h"
#include "Mirvel/Widgets/PixelFonts.h"

#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace mirvel {

using cobaltine::AgentKind;

// The name: a plain label that becomes an editor while the user renames the console. Return and leaving
// the field end the rename; Escape ends it keeping the old name.
class CardTitleBar::NameField : public QGraphicsTextItem {
public:
    explicit NameField(CardTitleBar& bar) : QGraphicsTextItem(&bar), m_bar(bar) {
        setObjectName(QStringLiteral("card-name"));
        document()->setDocumentMargin(0);
        QTextOption option = document()->defaultTextOption();
        option.setWrapMode(QTextOption::NoWrap);
        document()->setDefaultTextOption(option);
        // The shape is the frame set by the bar, so a name too long for it is cut off there
        // instead of running over its neighbours.
        setFlag(ItemClipsToShape);
        setTextInteractionFlags(Qt::NoTextInteraction);
        // A label lets presses through to the title bar, which drags.
        setAcceptedMouseButtons(Qt::NoButton);
    }

    void setFrameSize(const QSizeF& size) {
        if (size == m_frame) return;
        // Announced before m_frame changes, since boundingRect, shape and contains all follow it.
        prepareGeometryChange();
        m_frame = size;
    }
    qreal intrinsicWidth() const { return std::ceil(QFontMetricsF(font()).horizontalAdvance(toPlainText())); }

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_frame); }
    QPainterPath shape() const override {
        QPainterPath path;
        path.addRect(boundingRect());
        return path;
    }
    bool contains(const QPointF& point) const override { return boundingRect().contains(point); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
        if (background.isValid()) painter->fillRect(boundingRect(), background);
        QStyleOptionGraphicsItem plain(*option);
        // The option is const, so the flags are cleared on a copy.
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);  // no focus frame round the text
        QGraphicsTextItem::paint(painter, &plain, widget);
    }

    QColor background;  // invalid: none

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        // Handled here and not passed on, so Return never puts a line break into the name.
        case Qt::Key_Enter: m_bar.commitRename(); return;
        case Qt::Key_Escape: m_bar.cancelRename(); return;
        default: QGraphicsTextItem::keyPressEvent(event);
        }
    }
    void focusOutEvent(QFocusEvent* event) override {
        QGraphicsTextItem::focusOutEvent(event);
        // Also reached when endRename itself gives up the focus; commitRename then finds no rename
        // running and returns.
        m_bar.commitRename();
    }

private:
    CardTitleBar& m_bar;
    QSizeF m_frame{40, 16};
};

CardTitleBar::CardTitleBar(AgentKind agent, const QColor& dotColor, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_agent(agent), m_dotColor(dotColor) {
    setObjectName(QStringLiteral("card-titlebar"));
    setProperty("accessibilityRole", QStringLiteral("group"));
    // In this order, as the strip is stacked.
    m_account = new LabelItem(this);
    m_account->setObjectName(QStringLiteral("card-account"));
    m_account->setFont(PixelFonts::system(11));
    m_account->setVisible(false);
    m_glyph = new IconItem(glyphIcon(agent), cobaltine::displayName(agent), false, this);
    m_chevron = new IconItem(Icon::chevronDown, QStringLiteral("New console"), true, this);
    m_chevron->setObjectName(QStringLiteral("card-chevron"));
    m_chevron->setPadding(1);
    m_name = new NameField(*this);
    m_name->setFont(PixelFonts::system(12, QFont::DemiBold));
    m_focusIcon = new IconItem(Icon::viewfinder, QStringLiteral("Focused"), false, this);
    m_focusIcon->setVisible(false);
    m_pill = new StatusPillView(this);
    m_restart = new IconItem(Icon::arrowClockwise, QStringLiteral("Restart"), true, this);
    m_duplicate = new IconItem(Icon::duplicate, QStringLiteral("Duplicate"), true, this);
    m_close = new IconItem(Icon::xmark, QStringLiteral("Close"), true, this);
    for (IconItem* button : {m_restart, m_duplicate, m_close}) button->setPadding(3);
    // The item takes ownership of the effect; layout reaches it again through graphicsEffect.
    setGraphicsEffect(new CachedChromeEffect(*this));
    // Runs last because it uses every child created above.
    applyTheme();
}

Icon CardTitleBar::glyphIcon(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return Icon::sun;
    case AgentKind::codex: return Icon::codeBrackets;
    case AgentKind::zsh: return Icon::terminal;
    }
    return Icon::terminal;
}

QGraphicsTextItem* CardTitleBar::nameField() const { return m_name; }

void CardTitleBar::setWidth(qreal width) {
    if (width == m_width) return;
    prepareGeometryChange();
    m_width = width;
    layout();
}

QRectF CardTitleBar::boundingRect() const { return QRectF(0, 0, m_width, height); }

// Places the left group at fixed positions and the right group back from the width. At width 640
// the buttons start at 614, 592 and 570. A pill 60 wide then starts at 502 and the focus icon at
// 482, which leaves a room of 422 for name and account.
void CardTitleBar::layout() {
    const qreal w = m_width;
    const qreal m = height / 2;
    const auto place = [](QGraphicsItem* item, const QRectF& frame) { item->setPos(frame.topLeft()); };
    place(m_glyph, {10, m - 7, 14, 14});
    m_glyph->setSize({14, 14});
    place(m_chevron, {25, m - 5, 10, 10});
    m_chevron->setSize({10, 10});
    place(m_close, {w - 26, m - 9, 18, 18});
    place(m_duplicate, {w - 48, m - 9, 18, 18});
    place(m_restart, {w - 70, m - 9, 18, 18});
    for (IconItem* button : {m_restart, m_duplicate, m_close}) button->setSize({18, 18});
    const qreal p = m_pill->intrinsicSize().width();
    // The pill's right edge stays at w - 78, 8 short of the restart button, so a wider pill grows
    // to the left.
    m_pill->setPos(w - 78 - p, m - 8);
    m_pill->setSize({p, StatusPillView::height});
    m_focusIcon->setPos(m_pill->pos().x() - 20, m - 7);
    m_focusIcon->setSize({14, 14});

    // The 60 is the name's left edge at 54 plus a gap of 6. The room never falls below 40, however
    // narrow the card.
    const qreal room = std::max(m_focusIcon->pos().x() - 60, qreal(40));
    // The name field is edited live while renaming: drawn as it is meanwhile.
    if (graphicsEffect()) graphicsEffect()->setEnabled(!m_renaming);
    // Hidden during a rename, so the editor gets the whole room.
    const bool accountShown = m_hasAccount && !m_renaming;
    m_account->setVisible(accountShown);
    qreal n = room;
    qreal b = 0;
    if (accountShown) {
        // The account takes at most half the room, and the name shrinks to its text so that the
        // account follows right behind it. With a room of 422, an account 80 wide and a name 100
        // wide, the name gets 104 and the account starts at 162.
        b = std::min(m_account->intrinsicWidth(), room / 2);
        n = std::max(std::min(room - b - 4, m_name->intrinsicWidth() + 4), qreal(40));
    }
    m_name->setPos(54, m - 8);
    m_name->setFrameSize({n, 16});
    if (accountShown) {
        m_account->setPos(54 + n + 4, m - 7);
        m_account->setSize({b, 14});
    }
    update();
}

void CardTitleBar::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    const cobaltine::ThemePalette& palette = look.palette;
    switch (m_agent) {
    case AgentKind::claude: m_glyph->setTint(ChromeLook::color(palette.claude)); break;
    case AgentKind::codex: m_glyph->setTint(ChromeLook::color(palette.codex)); break;
    case AgentKind::zsh: m_glyph->setTint(look.dimText()); break;
    }
    for (IconItem* button : {m_chevron, m_restart, m_duplicate, m_close}) button->setTint(look.dimText());
    m_name->setDefaultTextColor(ChromeLook::color(palette.text));
    // Only during a rename: a valid colour makes the field fill its background, which the plain
    // label must not do.
    if (m_renaming) m_name->background = ChromeLook::color(palette.card);
    m_account->setColor(look.dimText());
    m_focusIcon->setTint(ChromeLook::color(palette.accent));
    m_pill->applyTheme();
    update();
}

void CardTitleBar::setName(const QString& name) {
    m_name->setPlainText(name);
    // The account sits behind the name's text, so a new name moves it.
    layout();
}

QString CardTitleBar::name() const { return m_name->toPlainText(); }

void CardTitleBar::setAccountName(const std::optional<QString>& name) {
    // Decided by whether a value is present, not by its text: an empty name still counts as an
    // account.
    m_hasAccount = name.has_value();
    m_account->setText(name ? QStringLiteral("\u00b7 ") + *name : QString());
    layout();
}

void CardTitleBar::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_dotColor);
    // The dot fills 40 to 48, between the chevron's end at 35 and the name at 54; the other
    // elements are child items that paint themselves.
    painter->drawEllipse(QRectF(40, height / 2 - 4, 8, 8));
}

// Rename.

void CardTitleBar::beginRename() {
    // A second call would overwrite the saved name with half-edited text and lose what Escape
    // restores.
    if (m_renaming) return;
    m_nameBeforeRename = name();
    m_renaming = true;
    m_name->setTextInteractionFlags(Qt::TextEditorInteraction);
    // From here a left press on the name reaches the editor and places the cursor instead of
    // dragging the card.
    m_name->setAcceptedMouseButtons(Qt::LeftButton);
    m_name->background = ChromeLook::color(ChromeLook::current().palette.card);
    // Comes after the interaction flags, which are what make the text item focusable.
    m_name->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor(m_name->document());
    // Everything is selected, so typing replaces the old name.
    cursor.select(QTextCursor::Document);
    m_name->setTextCursor(cursor);
    layout();
}

void CardTitleBar::commitRename() { endRename(true); }

void CardTitleBar::cancelRename() { endRename(false); }

// Return, Escape and loss of focus all end here, and the first one wins. With m_renaming cleared
// up front, the focus loss that follows an Escape cannot commit the edited text.
void CardTitleBar::endRename(bool keepText) {
    if (!m_renaming) return;
    m_renaming = false;  // first: giving up focus below comes back here
    // A pasted line break would carry into the board file, the log and notification titles.
    const QString trimmed = keepText ? cobaltine::TextFold::singleLine(m_name->toPlainText()).trimmed() : QString();
    m_name->setTextInteractionFlags(Qt::NoTextInteraction);
    m_name->setAcceptedMouseButtons(Qt::NoButton);
    m_name->background = QColor();
    if (m_name->hasFocus()) m_name->clearFocus();
    // Empty for a cancelled rename and for a name of nothing but spaces; both bring the old name
    // back.
    if (trimmed.isEmpty()) {
        m_name->setPlainText(m_nameBeforeRename);
    } else {
        m_name->setPlainText(trimmed);
        // An unchanged name is not reported. The field already holds the new text when the
        // callback runs.
        if (trimmed != m_nameBeforeRename && onRename) onRename(trimmed);
    }
    layout();
}

// Press, drag and click.

void CardTitleBar::pressAt(QPointF boardPoint) {
    m_dragOrigin = boardPoint;
    m_dragged = false;
    // Sent for each press, before it is known whether a drag or a click follows; a press without
    // movement ends in onClick, not in onDragEnded.
    if (onDragBegan) onDragBegan();
}

void CardTitleBar::dragTo(QPointF boardPoint) {
    if (!m_dragOrigin || !parentItem() || !scene()) return;
    // There is no threshold: a single move step makes the press a drag, and its release is no
    // longer a click.
    m_dragged = true;
    const QPointF delta = boardPoint - *m_dragOrigin;
    // The origin moves along, so each callback gets one step and not the total: x going from 100
    // to 104 to 110 reports 4, then 6.
    m_dragOrigin = boardPoint;
    if (onDrag) onDrag(delta);
}

void CardTitleBar::releasePress() {
    if (!m_dragOrigin) return;  // the release of the double click that began a rename
    const bool dragged = m_dragged;
    // Cleared before the callbacks run, so they see the press as finished and a further release
    // does nothing.
    m_dragOrigin.reset();
    if (dragged) {
        if (onDragEnded) onDragEnded();
    } else if (onClick) {
        onClick();
    }
}

void CardTitleBar::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // An ignored press is offered to the items beneath instead of being held by the title bar.
        event->ignore();
        return;
    }
    pressAt(event->scenePos());
}

void CardTitleBar::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The second click of a double click on the name renames; anywhere else it is a press like any other.
    if (!m_renaming && m_name->mapRectToParent(m_name->boundingRect()).contains(event->pos())) {
        // No press is recorded, so the moves and the release that follow find m_dragOrigin empty
        // and neither drag nor click.
        beginRename();
        return;
    }
    pressAt(event->scenePos());
}

// Scene points stay put while the card moves under the pointer; positions relative to the bar
// would shift with each step.
void CardTitleBar::mouseMoveEvent(QGraphicsSceneMouseEvent* event) { dragTo(event->scenePos()); }

void CardTitleBar::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { releasePress(); }

}  // namespace mirvel
