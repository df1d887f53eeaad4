#pragma once

#include "Mirvel/Widgets/Icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace cobaltine {
class UserDefaults;
}

namespace mirvel {

// The panes of the settings window, in sidebar order. Their raw values are what "settings.lastPane" stores.
enum class SettingsPane { appearance, terminal, board, agents, updates };

class ThemeStore;

// One row of the settings sidebar: the pane's symbol on a coloured tile and its title; filled with the accent
// colour when selected. The whole row is clickable. Main thread.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(SettingsPane pane, ThemeStore& theme, QWidget* parent = nullptr);

    SettingsPane pane() const { return m_pane; }
    // Checked when selected, which is how a screen reader learns it.
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Clicking never toggles: the view decides which pane is selected.
    void nextCheckState() override {}

private:
    SettingsPane m_pane;
    ThemeStore& m_theme;
};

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
    static Icon symbol(SettingsPane pane);
    // The tile behind the symbol when the row is not selected.
    static QColor tileColour(SettingsPane pane);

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
    // Up and Down in the sidebar: the previous or next pane that is there; nothing past either end.
    void movePane(int step);

    QWidget* sidebar() const { return m_sidebarWidget; }
    SettingsSidebarRow* row(SettingsPane pane) const { return m_rows.value(pane); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildSidebar();
    void showChosen();
    void applyTheme();

    ThemeStore& m_theme;
    SettingsPane m_chosen;
    QMap<SettingsPane, QWidget*> m_contents;
    QMap<SettingsPane, SettingsSidebarRow*> m_rows;
    QWidget* m_sidebarWidget;
    QVBoxLayout* m_sidebar;
    QStackedWidget* m_stack;
};

}  // namespace mirvel
