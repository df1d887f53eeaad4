#include "Mirvel/Settings/SettingsView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>

namespace mirvel {

using namespace cobaltine;

const QList<SettingsPane>& SettingsView::allPanes() {
    static const QList<SettingsPane> panes{SettingsPane::appearance, SettingsPane::terminal, SettingsPane::board,
                                           SettingsPane::agents, SettingsPane::updates};
    return panes;
}

QString SettingsView::rawValue(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::appearance: return QStringLiteral("appearance");
    case SettingsPane::terminal: return QStringLiteral("terminal");
    case SettingsPane::board: return QStringLiteral("board");
    case SettingsPane::agents: return QStringLiteral("agents");
    case SettingsPane::updates: return QStringLiteral("updates");
    }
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

SettingsPane SettingsView::initialPane(const UserDefaults& defaults) {
    const auto stored = defaults.get<QString>(lastPaneKey);
    return stored ? paneFromRawValue(*stored).value_or(SettingsPane::appearance) : SettingsPane::appearance;
}

void SettingsView::savePane(UserDefaults& defaults, SettingsPane pane) { defaults.set(lastPaneKey, rawValue(pane)); }

SettingsView::SettingsView(ThemeStore& theme, SettingsPane initial, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_chosen(initial) {
    setObjectName(QStringLiteral("settings-view"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    sidebar->setAccessibleName(QStringLiteral("Settings panes"));
    sidebar->setFixedWidth(sidebarWidth);
    m_sidebar = new QVBoxLayout(sidebar);
    m_sidebar->setContentsMargins(10, 6, 10, 6);
    m_sidebar->setSpacing(2);
    m_sidebar->addStretch(1);
    layout->addWidget(sidebar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    connect(&m_theme, &ThemeStore::resolvedChanged, this, &SettingsView::applyTheme);
    applyTheme();
}

void SettingsView::addPane(SettingsPane pane, QWidget* content) {
    if (QWidget* old = m_contents.take(pane)) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    m_contents.insert(pane, content);
    m_stack->addWidget(content);
    rebuildSidebar();
    showChosen();
}

std::optional<SettingsPane> SettingsView::shownPane() const {
    if (m_contents.contains(m_chosen)) return m_chosen;
    if (m_contents.isEmpty()) return std::nullopt;
    return m_contents.firstKey();
}

void SettingsView::choosePane(SettingsPane pane) {
    if (!m_contents.contains(pane)) return;
    const bool changed = shownPane() != pane;
    m_chosen = pane;
    showChosen();
    if (changed) savePane(*m_theme.defaults(), pane);
}

void SettingsView::rebuildSidebar() {
    qDeleteAll(m_rows);
    m_rows.clear();
    int index = 0;
    for (SettingsPane pane : allPanes()) {
        if (!m_contents.contains(pane)) continue;
        auto* row = new QPushButton(title(pane));
        row->setObjectName(QStringLiteral("settings-pane-") + rawValue(pane));
        row->setCheckable(true);
        row->setFlat(true);
        row->setFocusPolicy(Qt::NoFocus);
        connect(row, &QPushButton::clicked, this, [this, pane] { choosePane(pane); });
        m_sidebar->insertWidget(index++, row);
        m_rows.insert(pane, row);
    }
    applyTheme();
}

void SettingsView::showChosen() {
    const auto shown = shownPane();
    if (!shown) return;
    m_stack->setCurrentWidget(m_contents.value(*shown));
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) it.value()->setChecked(it.key() == *shown);
}

void SettingsView::applyTheme() {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    const QString style = QStringLiteral(
                              "QPushButton { text-align: left; padding: 4px 6px; border: none; border-radius: 6px; }"
                              "QPushButton:checked { background: %1; color: %2; }")
                              .arg(themeColor(chrome.accent).name(), themeColor(chrome.onAccent).name());
    for (QPushButton* row : std::as_const(m_rows)) row->setStyleSheet(style);
}

}  // namespace mirvel
