#pragma once

#include <QList>
#include <QObject>
#include <QPair>

class QAction;
class QMenu;
class QMenuBar;
class QUndoStack;

namespace mirvel {

class UpdateController;
enum class ShortcutCommand;

// The application's menus, titled and keyed from the one Shortcuts table: File "New Claude Console" (enabled by the
// shell while a project is open), "Settings…" and "Quit",
// Help "About Mirvel" and "Check for Updates…". The keys work in every window of the application. Each item only
// reports that it was chosen; the shell connects the reports. Later features add their own items. Main thread.
class MainMenus : public QObject {
    Q_OBJECT
public:
    MainMenus(QMenuBar* bar, UpdateController& updates, QObject* parent = nullptr);

    QMenu* fileMenu() const { return m_file; }
    QMenu* helpMenu() const { return m_help; }
    QAction* newClaudeConsoleAction() const { return m_newClaudeConsole; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }
    QAction* aboutAction() const { return m_about; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }

    // ---- Edit and Board
    // Adds Edit (Undo and Redo of `stack`, named after the last change) after File, and Board ("Zoom In",
    // "Zoom Out", "Actual Size", "Fit All", "Arrange in Grid", "Match Selected Size") before Help.
    void addEditAndBoardMenus(QUndoStack* stack);
    QMenu* editMenu() const { return m_edit; }
    QMenu* boardMenu() const { return m_board; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    // The Board item of a table command (zoomIn … matchSelectedSize), or null.
    QAction* boardAction(ShortcutCommand command) const;

Q_SIGNALS:
    void newClaudeConsoleChosen();
    void settingsChosen();
    void quitChosen();
    void aboutChosen();

private:
    void updateEnabling();

    UpdateController& m_updates;
    QMenuBar* m_bar;
    QMenu* m_file;
    QMenu* m_help;
    QAction* m_newClaudeConsole;
    QAction* m_settings;
    QAction* m_quit;
    QAction* m_about;
    QAction* m_checkForUpdates;
    QMenu* m_edit = nullptr;
    QMenu* m_board = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QList<QPair<ShortcutCommand, QAction*>> m_boardActions;
};

}  // namespace mirvel
