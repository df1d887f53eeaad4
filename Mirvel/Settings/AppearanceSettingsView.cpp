/*
 * Builds the appearance pane as a stack of form sections whose pickers, tile rows and toggle each
 * get a binding to one field of the store's appearance preferences, so no handler here copies
 * those values. The hint about light terminals is steered by hand instead, because it depends on
 * the resolved theme and not on a single preference.
 */
#include "Mirvel/Settings/AppearanceSettingsView.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/SettingsToggle.h"
#include "Mirvel/Settings/ThemeTileRow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirvel {

using namespace cobaltine;

AppearanceSettingsView::AppearanceSettingsView(ThemeStore& theme, QWidget* parent)
    : SettingsForm(parent), m_theme(theme) {
    setObjectName(QStringLiteral("appearance-settings"));

    m_mode = segmentedPicker(QStringLiteral("Appearance"),
                             theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::mode));
    m_mode->setObjectName(QStringLiteral("appearance-mode"));
    addSection()->addWidget(labelledRow(QStringLiteral("Appearance"), m_mode));

    // The two tile rows differ in their catalogue list and in the field they are bound to, so the
    // dark and the light choice are kept side by side.
    m_dark = new ThemeTileRow(ThemeCatalog::dark(),
                              theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::darkThemeID), theme);
    m_dark->setObjectName(QStringLiteral("dark-themes"));
    addSection(QStringLiteral("Dark theme"))->addWidget(m_dark);
    m_light = new ThemeTileRow(ThemeCatalog::light(),
                               theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::lightThemeID), theme);
    m_light->setObjectName(QStringLiteral("light-themes"));
    addSection(QStringLiteral("Light theme"))->addWidget(m_light);

    QVBoxLayout* terminals = addSection();
    m_keepDark = new SettingsToggle(QStringLiteral("Keep terminals dark"),
                                    QStringLiteral("Use the dark theme's terminal colours even in a light theme."),
                                    theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::keepTerminalsDark));
    terminals->addWidget(m_keepDark);
    m_hint = footnote(QStringLiteral("Using a light terminal? In Claude Code run /theme and pick a light theme."));
    m_hint->setObjectName(QStringLiteral("light-terminal-hint"));
    terminals->addWidget(m_hint);

    // The signal reports only later changes, so the direct call afterwards gives the hint its
    // first state. Both need m_hint to exist already.
    connect(&m_theme, &ThemeStore::resolvedChanged, this, &AppearanceSettingsView::showResolved);
    showResolved();
}

// Asks the resolved terminal source, not the mode or the toggle, so the hint is hidden exactly
// while that source is dark, whichever settings led to it.
void AppearanceSettingsView::showResolved() { m_hint->setHidden(m_theme.resolved().terminalSource.isDark); }

}  // namespace mirvel
