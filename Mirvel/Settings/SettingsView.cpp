/*
 * Runs the body of the settings window: a sidebar of rows beside a stack of panes, tinted from the
 * store's theme. addPane brings in one pane at a time, rebuilds the rows and refreshes the
 * selection. Clicks and the Up and Down keys both end in choosePane, which records the choice,
 * switches the stack and saves a real change. The recorded choice may name a pane that has not
 * been added, so shownPane decides what is visible, and the other methods go by its answer.
 */
#include "Mirvel/Settings/SettingsView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>

namespace mirvel {

using namespace cobaltine;

// This order is the sidebar's order from top to bottom. The list is also what rebuildSidebar and
// paneFromRawValue walk, so a pane left out of it gets no row and cannot be restored from the
// saved value.
const QList<SettingsPane>& SettingsView::allPanes() {
    static const QList<SettingsPane> panes{SettingsPane::appearance, SettingsPane::terminal, SettingsPane::board,
                                           SettingsPane::agents, SettingsPane::updates};
    return panes;
}

// These strings are saved as the last pane and used in the rows' object names. Changing one makes
// an earlier saved choice unreadable, and initialPane then falls back to appearance.
QString SettingsView::rawValue(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::appearance: return QStringLiteral("appearance");
    case SettingsPane::terminal: return QStringLiteral("terminal");
    case SettingsPane::board: return QStringLiteral("board");
    case SettingsPane::agents: return QStringLiteral("agents");
    case SettingsPane::updates: return QStringLiteral("updates");
    }
    // Reached only by a value outside the listed cases. With no default label in the switch, a
    // compiler can warn when a new pane is not handled.
    return {};
}

std::optional<SettingsPane> SettingsView::paneFromRawValue(const QString& raw) {
    for (SettingsPane pane : allPanes())
        if (rawValue(pane) == raw) return pane;
    return std::nullopt;
}

QString SettingsView::title(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::appearance: return QStringLiteral("Appearance");
    case SettingsPane::terminal: return QStringLiteral("Terminal");
    case SettingsPane::board: return QStringLiteral("Board");
    case SettingsPane::agents: return QStringLiteral("Agents");
    case SettingsPane::updates: return QStringLiteral("Updates");
    }
    return {};
}

Icon SettingsView::symbol(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::appearance: return Icon::circleLeftHalfFilled;
    case SettingsPane::terminal: return Icon::terminal;
    case SettingsPane::board: return Icon::squareGrid3x3;
    case SettingsPane::agents: return Icon::sparkles;
    case SettingsPane::updates: return Icon::arrowDownCircle;
    }
    return Icon::terminal;
}

QColor SettingsView::tileColour(SettingsPane pane) {
    // The desktop's usual indigo, grey, teal, orange and blue.
    switch (pane) {
    case SettingsPane::appearance: return QColor(0x58, 0x56, 0xD6);
    case SettingsPane::terminal: return QColor(0x8E, 0x8E, 0x93);
    case SettingsPane::board: return QColor(0x30, 0xB0, 0xC7);
    case SettingsPane::agents: return QColor(0xFF, 0x95, 0x00);
    case SettingsPane::updates: return QColor(0x00, 0x7A, 0xFF);
    }
    return Qt::gray;
}

SettingsSidebarRow::SettingsSidebarRow(SettingsPane pane, ThemeStore& theme, QWidget* parent)
    : QAbstractButton(parent), m_pane(pane), m_theme(theme) {
    setObjectName(QStringLiteral("settings-pane-") + SettingsView::rawValue(pane));
    setText(SettingsView::title(pane));
    setAccessibleName(SettingsView::title(pane));
    setCheckable(true);
    // The sidebar holds the focus in place of its rows, because the event filter that handles Up
    // and Down listens on the sidebar.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsSidebarRow::setSelected(bool selected) {
    if (isChecked() == selected) return;
    setChecked(selected);
    update();
}

// The 20 taken off is the sidebar layout's margin of 10 on each side.
QSize SettingsSidebarRow::sizeHint() const { return {SettingsView::sidebarWidth - 20, 28}; }

void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    const QColor accent = themeColor(chrome.accent);
    const QColor onAccent = themeColor(chrome.onAccent);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isSelected()) {
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(back, accent);
    }
    // In a row 28 high the tile covers x 6 to 26 and y 4 to 24, with the symbol in the 12 by 12
    // square inside it. The text starts at 34 and stops 6 pixels short of the right edge.
    const QRectF tile(6, (height() - 20) / 2.0, 20, 20);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 5, 5);
    // A selected row swaps the colours: the tile takes the on-accent colour and the symbol the
    // accent, so the tile stands out from the accent background.
    painter.fillPath(tileShape, isSelected() ? onAccent : SettingsView::tileColour(m_pane));
    Icons::paint(painter, SettingsView::symbol(m_pane), tile.adjusted(4, 4, -4, -4),
                 isSelected() ? accent : QColor(Qt::white));
    painter.setPen(isSelected() ? onAccent : palette().color(QPalette::WindowText));
    painter.drawText(QRectF(tile.right() + 8, 0, width() - tile.right() - 14, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

SettingsPane SettingsView::initialPane(const UserDefaults& defaults) {
    const auto stored = defaults.get<QString>(lastPaneKey);
    // Both a missing value and text that names no known pane give appearance. Whether the pane
    // named has been added is settled later, by shownPane.
    return stored ? paneFromRawValue(*stored).value_or(SettingsPane::appearance) : SettingsPane::appearance;
}

void SettingsView::savePane(UserDefaults& defaults, SettingsPane pane) { defaults.set(lastPaneKey, rawValue(pane)); }

SettingsView::SettingsView(ThemeStore& theme, SettingsPane initial, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_chosen(initial) {
    setObjectName(QStringLiteral("settings-view"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = m_sidebarWidget = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    sidebar->setAccessibleName(QStringLiteral("Settings panes"));
    sidebar->setFixedWidth(sidebarWidth);
    // The sidebar takes the keys: Up and Down move between panes.
    sidebar->setFocusPolicy(Qt::StrongFocus);
    // The sidebar is a plain QWidget, so its key presses are caught by this view's eventFilter and
    // need no subclass.
    sidebar->installEventFilter(this);
    // Giving focus to the settings view passes it to the sidebar, so the arrow keys work from
    // there.
    setFocusProxy(sidebar);
    m_sidebar = new QVBoxLayout(sidebar);
    m_sidebar->setContentsMargins(10, 6, 10, 6);
    m_sidebar->setSpacing(2);
    // Rows are inserted before this stretch, which keeps them together at the top.
    m_sidebar->addStretch(1);
    layout->addWidget(sidebar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    connect(&m_theme, &ThemeStore::resolvedChanged, this, &SettingsView::applyTheme);
    applyTheme();
}

// Adding a pane a second time replaces its widget. `content` must be a different widget from the
// one in place, since that one is scheduled for deletion.
void SettingsView::addPane(SettingsPane pane, QWidget* content) {
    if (QWidget* old = m_contents.take(pane)) {
        // removeWidget takes the widget out of the stack without deleting it, hence the separate
        // deleteLater, which waits for the event loop in case the widget is still handling an
        // event.
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    m_contents.insert(pane, content);
    m_stack->addWidget(content);
    // The rows have to be rebuilt first: the new ones start unselected, and showChosen then marks
    // the right one.
    rebuildSidebar();
    showChosen();
}

std::optional<SettingsPane> SettingsView::shownPane() const {
    // With board chosen but only another pane added so far, that other pane is shown. Once board
    // is added it takes over, because m_chosen was left untouched.
    if (m_contents.contains(m_chosen)) return m_chosen;
    if (m_contents.isEmpty()) return std::nullopt;
    return m_contents.firstKey();
}

void SettingsView::choosePane(SettingsPane pane) {
    if (!m_contents.contains(pane)) return;
    // Compared with the pane on screen and before m_chosen changes. Picking the pane that is
    // already shown as a fallback therefore records it but saves nothing, and the stored choice
    // stays.
    const bool changed = shownPane() != pane;
    m_chosen = pane;
    showChosen();
    if (changed) savePane(*m_theme.defaults(), pane);
}

void SettingsView::movePane(int step) {
    const auto shown = shownPane();
    if (!shown) return;
    const QList<SettingsPane> present = m_contents.keys();  // in list order: the map sorts by pane
    // shownPane returns a key of m_contents, so indexOf finds it. The selection does not wrap:
    // from the first pane, Up gives -1, and from the last of three, Down gives 3, and both are
    // ignored.
    const qsizetype at = present.indexOf(*shown) + step;
    if (at < 0 || at >= present.size()) return;
    choosePane(present[at]);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_sidebarWidget && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys carry the keypad modifier on macOS and when pressed on a number pad, so it is
        // allowed. With any other modifier the key goes on to the sidebar untouched.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            movePane(key->key() == Qt::Key_Up ? -1 : 1);
            // The key counts as handled even at either end of the list, so it does not travel on
            // to a parent widget.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::rebuildSidebar() {
    // The rows are deleted at once, not later, so this must not run from within a row's own click
    // handler. Deleting a row also takes it out of the sidebar's layout, and the stretch remains.
    qDeleteAll(m_rows);
    m_rows.clear();
    int index = 0;
    // Goes through the fixed list and not the order of the addPane calls, so panes can be added in
    // any order.
    for (SettingsPane pane : allPanes()) {
        if (!m_contents.contains(pane)) continue;
        auto* row = new SettingsSidebarRow(pane, m_theme, m_sidebarWidget);
        connect(row, &QAbstractButton::clicked, this, [this, pane] {
            // The keys follow the click: Up and Down move on from the pane picked.
            m_sidebarWidget->setFocus(Qt::MouseFocusReason);
            choosePane(pane);
        });
        m_sidebar->insertWidget(index++, row);
        m_rows.insert(pane, row);
    }
    applyTheme();
}

void SettingsView::showChosen() {
    const auto shown = shownPane();
    // With no panes added there is nothing to select, and the stack and rows are left alone.
    if (!shown) return;
    m_stack->setCurrentWidget(m_contents.value(*shown));
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) it.value()->setSelected(it.key() == *shown);
}

void SettingsView::applyTheme() {
    // The tint of every control in the window.
    const ThemePalette& chrome = m_theme.resolved().chrome;
    QPalette tinted = palette();
    tinted.setResolveMask(0);  // everything else still comes from the window
    // Set after the mask is cleared, because setColor marks its role as set explicitly. Clearing
    // the mask afterwards would lose the tint.
    tinted.setColor(QPalette::Highlight, themeColor(chrome.accent));
    tinted.setColor(QPalette::HighlightedText, themeColor(chrome.onAccent));
    setPalette(tinted);
    // The rows paint their accent straight from the store and not from the palette, so each is
    // told to repaint. On the constructor's call there are no rows yet.
    for (SettingsSidebarRow* row : std::as_const(m_rows)) row->update();
}

}  // namespace mirvel
