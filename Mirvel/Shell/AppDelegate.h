#pragma once

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QAction;
class QMainWindow;

namespace mirvel {

class MainWindow;
class QuitSignals;
class ThemeStore;
class UpdateController;

// The application's answer to launching and quitting, and the one road by which it ends: the Quit command, the
// main window's close button and SIGTERM or SIGINT all call `requestQuit`, which saves the notes, lets the main
// model ask before it ends busy agents and stop every console, and only then ends the event loop. The entry
// gives it the model's quit check, the update controller and the main window once the window shows; until then
// the steps that need them are skipped. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The main model's quit check: asks first when `ask` and agents are busy, then saves the boards, stops every
    // console, drains the retiring processes and stops the relay. False: the user chose to keep working.
    using QuitCheck = std::function<bool(bool ask)>;
    // Writes the pending notes at once; the failure's description, or none.
    using NotesFlush = std::function<std::optional<QString>()>;

    static constexpr std::chrono::milliseconds openSettingsDelay{1000};

    AppDelegate(ThemeStore& theme, QProcessEnvironment environment, QObject* parent = nullptr);

    void setQuitCheck(QuitCheck check) { m_quitCheck = std::move(check); }
    void setUpdates(UpdateController* updates);
    void setNotesFlush(NotesFlush flush) { m_notesFlush = std::move(flush); }
    void setMainWindow(QMainWindow* window) { m_mainWindow = window; }

    // Asked when the notes could not be saved at quit; true quits anyway. Default: `askToQuitAnywayAlert`.
    std::function<bool(const QString& error)> askToQuitAnyway;
    // Ends the process's event loop once the road has run. Default: exit status 0.
    std::function<void()> terminate;

    // "Notes could not be saved", the error and what quitting loses, "Quit Anyway" or "Cancel".
    static bool askToQuitAnywayAlert(const QString& error, QWidget* parent = nullptr);

    // Before the first window shows: the theme store takes over the look, following `systemIsDark`.
    void applicationWillFinishLaunching(std::function<bool()> systemIsDark);
    // Once launched: the test switches TQ_SWITCH_THEME, then TQ_OPEN_SETTINGS.
    void applicationDidFinishLaunching();

    // The roads in: the Quit command, the main window's close button, and SIGTERM or SIGINT (any may be null).
    void connectQuitSources(QAction* quitCommand, MainWindow* window, QuitSignals* quitSignals);

    // The quit decision and, when it is to quit, the end. Returns whether the application is ending. A request
    // while one runs (a second signal, a click behind a question) is ignored.
    bool requestQuit();
    bool isQuitting() const { return m_terminating; }

Q_SIGNALS:
    // The road decided to quit; the last moment before the event loop ends.
    void willTerminate();

private:
    bool shouldTerminate();
    void openSettingsFromMenu();

    ThemeStore& m_theme;
    QProcessEnvironment m_environment;
    QuitCheck m_quitCheck;
    NotesFlush m_notesFlush;
    QPointer<UpdateController> m_updates;
    QPointer<QMainWindow> m_mainWindow;
    bool m_deciding = false;
    bool m_terminating = false;
};

}  // namespace mirvel
