#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace cobaltine {
class UserDefaults;
}

namespace mirvel {

class ThemeStore;

// The panes of the settings window, in sidebar order. Their raw values are what "settings.lastPane" stores.
enum class SettingsPane { appearance, terminal, board, agents, updates };

// The settings window's content: a sidebar of panes on the left, the chosen pane on the right. Each feature adds
// its own pane with `addPane`; the sidebar lists the panes added, in the order above. The pane the user picks is
// remembered in the preferences. Made by the shell's settings window; main thread.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString lastPaneKey = QStringLiteral("settings.lastPane");
    static constexpr int sidebarWidth = 170;
    static constexpr QSize windowSize{720, 540};

    static const QList<SettingsPane>& allPanes();
    static QString rawValue(SettingsPane pane);
    static std::optional<SettingsPane> paneFromRawValue(const QString& raw);
    static QString title(SettingsPane pane);

    // The pane stored under "settings.lastPane"; appearance when none or an unknown one is stored.
    static SettingsPane initialPane(const cobaltine::UserDefaults& defaults);
    static void savePane(cobaltine::UserDefaults& defaults, SettingsPane pane);

    // `initial` is shown as soon as its pane is added. Nothing is stored until the user picks a pane.
    SettingsView(ThemeStore& theme, SettingsPane initial, QWidget* parent = nullptr);

    // Adds (or replaces) a pane's content; the view takes it.
    void addPane(SettingsPane pane, QWidget* content);
    bool hasPane(SettingsPane pane) const { return m_contents.contains(pane); }
    QWidget* paneContent(SettingsPane pane) const { return m_contents.value(pane); }

    // The pane shown: the chosen one when added, else the first added.
    std::optional<SettingsPane> shownPane() const;
    // The user's choice: shows the pane and remembers it when it changed.
    void choosePane(SettingsPane pane);

private:
    void rebuildSidebar();
    void showChosen();
    void applyTheme();

    ThemeStore& m_theme;
    SettingsPane m_chosen;
    QMap<SettingsPane, QWidget*> m_contents;
    QMap<SettingsPane, QPushButton*> m_rows;
    QVBoxLayout* m_sidebar;
    QStackedWidget* m_stack;
};

}  // namespace mirvel
