#pragma once

#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

namespace mirvel {

class UpdateController;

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

Q_SIGNALS:
    void newClaudeConsoleChosen();
    void settingsChosen();
    void quitChosen();
    void aboutChosen();

private:
    void updateEnabling();

    UpdateController& m_updates;
    QMenu* m_file;
    QMenu* m_help;
    QAction* m_newClaudeConsole;
    QAction* m_settings;
    QAction* m_quit;
    QAction* m_about;
    QAction* m_checkForUpdates;
};

}  // namespace mirvel
