#include "Mirvel/Shell/MainMenus.h"

#include "Mirvel/Settings/UpdateController.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace mirvel {

namespace {

// A menu item from the table; its keys reach it from any window of the application.
QAction* tableAction(QMenu* menu, ShortcutCommand command) {
    const Shortcut& row = Shortcuts::of(command);
    QAction* action = menu->addAction(row.title);
    action->setShortcuts(row.keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

}  // namespace

MainMenus::MainMenus(QMenuBar* bar, UpdateController& updates, QObject* parent)
    : QObject(parent), m_updates(updates), m_bar(bar) {
    m_file = bar->addMenu(QStringLiteral("&File"));
    m_newClaudeConsole = tableAction(m_file, ShortcutCommand::newClaudeConsole);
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
    updateEnabling();
}

void MainMenus::addEditAndBoardMenus(QUndoStack* stack) {
    m_edit = new QMenu(QStringLiteral("&Edit"), m_bar);
    m_bar->insertMenu(m_help->menuAction(), m_edit);
    m_undo = stack->createUndoAction(m_edit, Shortcuts::of(ShortcutCommand::undo).title);
    m_redo = stack->createRedoAction(m_edit, Shortcuts::of(ShortcutCommand::redo).title);
    for (auto [action, command] :
         {std::pair{m_undo, ShortcutCommand::undo}, std::pair{m_redo, ShortcutCommand::redo}}) {
        action->setShortcuts(Shortcuts::keys(command));
        action->setShortcutContext(Qt::ApplicationShortcut);
        m_edit->addAction(action);
    }

    m_board = new QMenu(QStringLiteral("&Board"), m_bar);
    m_bar->insertMenu(m_help->menuAction(), m_board);
    using C = ShortcutCommand;
    for (C command : {C::zoomIn, C::zoomOut, C::actualSize, C::fitAll, C::arrangeInGrid, C::matchSelectedSize})
        m_boardActions.append({command, tableAction(m_board, command)});
}

QAction* MainMenus::boardAction(ShortcutCommand command) const {
    for (const auto& [candidate, action] : m_boardActions)
        if (candidate == command) return action;
    return nullptr;
}

void MainMenus::updateEnabling() {
    m_checkForUpdates->setEnabled(m_updates.isEnabled() && m_updates.canCheckForUpdates());
}

}  // namespace mirvel
