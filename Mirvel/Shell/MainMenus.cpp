/*
 * Builds the File and Help menus and turns New Claude Console, Settings, Quit and About into
 * signals, leaving their effect to whoever connects. Items made by tableAction take title and keys
 * from the shortcut table. The update item follows the controller's state, read once at
 * construction and again on its change signal.
 */
#include "Mirvel/Shell/MainMenus.h"

#include "Mirvel/Settings/UpdateController.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace mirvel {

namespace {

// A menu item from the table; its keys reach it from any window of the application.
QAction* tableAction(QMenu* menu, ShortcutCommand command) {
    const Shortcut& row = Shortcuts::of(command);
    QAction* action = menu->addAction(row.title);
    // Order matters: the first key sequence becomes the action's primary shortcut, which
    // AppDelegate compares when it looks for the Settings item.
    action->setShortcuts(row.keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

}  // namespace

MainMenus::MainMenus(QMenuBar* bar, UpdateController& updates, QObject* parent) : QObject(parent), m_updates(updates) {
    m_file = bar->addMenu(QStringLiteral("&File"));
    m_newClaudeConsole = tableAction(m_file, ShortcutCommand::newClaudeConsole);
    // Starts greyed because no project is open yet; the entry enables it when the model has a
    // project path.
    m_newClaudeConsole->setEnabled(false);
    m_file->addSeparator();
    m_settings = tableAction(m_file, ShortcutCommand::settings);
    m_settings->setMenuRole(QAction::PreferencesRole);
    m_file->addSeparator();
    m_quit = tableAction(m_file, ShortcutCommand::quit);
    m_quit->setMenuRole(QAction::QuitRole);

    m_help = bar->addMenu(QStringLiteral("&Help"));
    m_about = m_help->addAction(QStringLiteral("About Mirvel"));
    m_about->setMenuRole(QAction::AboutRole);
    m_checkForUpdates = m_help->addAction(QStringLiteral("Check for Updates\u2026"));

    connect(m_newClaudeConsole, &QAction::triggered, this, &MainMenus::newClaudeConsoleChosen);
    connect(m_settings, &QAction::triggered, this, &MainMenus::settingsChosen);
    connect(m_quit, &QAction::triggered, this, &MainMenus::quitChosen);
    connect(m_about, &QAction::triggered, this, &MainMenus::aboutChosen);
    // No update feed means nothing to check; the item stays for when there is one.
    connect(&m_updates, &UpdateController::canCheckForUpdatesChanged, this, &MainMenus::updateEnabling);
    // The signal reports later changes, so the starting state has to be applied here.
    updateEnabling();
}

void MainMenus::updateEnabling() {
    // Both must hold: with isEnabled false, the item stays greyed whatever canCheckForUpdates
    // returns.
    m_checkForUpdates->setEnabled(m_updates.isEnabled() && m_updates.canCheckForUpdates());
}

}  // namespace mirvel
