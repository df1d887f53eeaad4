/*
 * Carries out the launch steps and decides whether the application may quit. The connected quit
 * sources meet in requestQuit, which asks shouldTerminate: notes are flushed first, then the quit
 * check runs, and either step can refuse. Two flags turn away requests that arrive while a
 * decision is open or after it fell to quitting. On a yes, willTerminate goes out before the
 * terminate callback ends the event loop, so listeners can still act.
 */
#include "Mirvel/Shell/AppDelegate.h"

#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Desktop/QuitSignals.h"
#include "Mirvel/Settings/UpdateController.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Widgets/DestructiveAlert.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace mirvel {

using namespace cobaltine;

AppDelegate::AppDelegate(ThemeStore& theme, QProcessEnvironment environment, QObject* parent)
    : QObject(parent), m_theme(theme), m_environment(std::move(environment)) {
    // The window is looked up when the question is asked, so one set after construction still
    // becomes the alert's parent, and a destroyed one reads as null.
    askToQuitAnyway = [this](const QString& error) {
        return askToQuitAnywayAlert(error, m_mainWindow ? m_mainWindow.data() : nullptr);
    };
    terminate = [] { QCoreApplication::exit(0); };
}

void AppDelegate::setUpdates(UpdateController* updates) { m_updates = updates; }

bool AppDelegate::askToQuitAnywayAlert(const QString& error, QWidget* parent) {
    return runDestructiveAlert(QStringLiteral("Notes could not be saved"),
                               error + QStringLiteral("\n\nQuitting now loses the latest changes to the note."),
                               QStringLiteral("Quit Anyway"), parent);
}

void AppDelegate::applicationWillFinishLaunching(std::function<bool()> systemIsDark) {
    m_theme.attach(std::move(systemIsDark));
}

void AppDelegate::applicationDidFinishLaunching() {
    // The switch runs later, so the callback holds a guarded pointer and does nothing if the store
    // is gone by then.
    QPointer<ThemeStore> theme(&m_theme);
    PreferencesStorage::scheduleThemeSwitch(m_environment, m_theme.defaults(), this, [theme] {
        if (theme) theme->reload();
    });
    if (m_environment.value(QStringLiteral("TQ_OPEN_SETTINGS")) == QStringLiteral("1"))
        QTimer::singleShot(openSettingsDelay, this, &AppDelegate::openSettingsFromMenu);
}

// As a user would: the first menu's first item keyed like Settings.
void AppDelegate::openSettingsFromMenu() {
    if (!m_mainWindow) return;
    m_mainWindow->activateWindow();
    const QList<QAction*> menus = m_mainWindow->menuBar()->actions();
    QMenu* first = menus.isEmpty() ? nullptr : menus.constFirst()->menu();
    if (!first) return;
    // The settings command needs at least one key sequence, as constFirst on an empty list is
    // invalid. The first suffices, because an action's shortcut() also returns the first of its
    // list.
    const QKeySequence key = Shortcuts::keys(ShortcutCommand::settings).constFirst();
    for (QAction* item : first->actions()) {
        if (item->shortcut() == key) {
            item->trigger();
            return;
        }
    }
}

void AppDelegate::connectQuitSources(QAction* quitCommand, MainWindow* window, QuitSignals* quitSignals) {
    if (quitCommand) connect(quitCommand, &QAction::triggered, this, &AppDelegate::requestQuit);
    if (window) connect(window, &MainWindow::closeRequested, this, &AppDelegate::requestQuit);
    if (quitSignals) connect(quitSignals, &QuitSignals::quitRequested, this, &AppDelegate::requestQuit);
}

bool AppDelegate::requestQuit() {
    // During a decision this returns false, since the outcome is still open; once quitting has
    // begun it returns true without repeating the steps.
    if (m_deciding || m_terminating) return m_terminating;
    m_deciding = true;
    const bool quit = shouldTerminate();
    m_deciding = false;
    if (!quit) {
        qCInfo(logApp) << "Quit cancelled";
        return false;
    }
    // Set before the signal and never cleared, so a request made by a willTerminate listener
    // cannot start the road again.
    m_terminating = true;
    // The notes once more: whatever was typed while the question was open.
    if (m_notesFlush) m_notesFlush();
    Q_EMIT willTerminate();
    if (terminate) terminate();
    return true;
}

bool AppDelegate::shouldTerminate() {
    if (m_notesFlush) {
        // No error goes on without a question. With an error, a yes goes on, while a no, or no
        // callback to ask with, keeps the application running before any console is touched.
        if (const auto error = m_notesFlush(); error && !(askToQuitAnyway && askToQuitAnyway(*error))) return false;
    }
    if (m_quitCheck) {
        // An update restart passes false, so busy agents raise no question. With no controller
        // set, or one already destroyed, this is true and the check may ask.
        const bool ask = !(m_updates && m_updates->isRestartingToUpdate());
        if (!m_quitCheck(ask)) return false;
    }
    // No practice board exists yet, so there is none to leave.
    return true;
}

}  // namespace mirvel
