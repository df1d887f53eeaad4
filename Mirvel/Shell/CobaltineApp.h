#pragma once

#include "Mirvel/AppModel/AppModel.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>

namespace cobaltine {
class WorkspaceStore;
}

namespace mirvel {

class ActivationChannel;
class AppDelegate;
class InstanceLock;
class BoardController;
class DesktopNotifications;
class LauncherBadge;
class BoardScrollView;
class MainMenus;
class MainWindow;
class PortalAppearance;
class QuitSignals;
class RootView;
class SettingsWindow;
struct ShellParts;
class StartupProbe;
class ThemeStore;
class UpdateController;

// The application's entry: makes the long-lived objects (the delegate, the main model, the update controller),
// the main and settings windows and the menus, has each feature's wiring (ShellParts.h) connect its views, and
// starts the model when the main window first appears; it owns them all and keeps the quit road. Before any of that, `main` makes sure no other instance serves the data folder: a second
// start lets the running one come to the front and ends. It decides nothing else itself. Main thread.
class CobaltineApp : public QObject {
    Q_OBJECT
public:
    // The executable's whole life; the exit status.
    static int main(int argc, char** argv);
    // How long the consoles of a project opened at start wait for the first frame that shows them.
    static constexpr std::chrono::milliseconds launchHoldLimit{1000};

    // Whether another live process serves the relay socket of this data folder. Touches no file.
    static bool anotherInstanceServes(const QString& dataFolder);
    // Whether this process may run on the data folder: no other instance serves its relay socket, and `lock` (kept
    // by the caller for the whole run) could be taken or, failing for another reason than a holder, was skipped.
    static bool claimDataFolder(const QString& dataFolder, std::unique_ptr<InstanceLock>& lock);
    // A second start: asks the running instance to come to the front, or, when it does not answer in time, says
    // "Mirvel is already running.". The exit status (0).
    static int handOver(const QString& dataFolder);

    // Builds everything on `store`, with `theme` as the look; `setup` as the model's (its theme and environment
    // are filled in here).
    CobaltineApp(std::shared_ptr<cobaltine::WorkspaceStore> store, ThemeStore& theme, QProcessEnvironment environment,
                 AppModel::Setup setup = {}, QObject* parent = nullptr);
    ~CobaltineApp() override;

    // Follows the desktop's light or dark setting, serves newcomers, shows the main window (the model starts
    // when it first appears) and arms the launch switches.
    void launch();

    AppModel& model() const { return *m_model; }
    // The model the menus act on: the main one (the practice board's once there is one).
    AppModel& activeModel() const { return *m_model; }
    AppDelegate& delegate() const { return *m_delegate; }
    UpdateController& updates() const { return *m_updates; }
    MainWindow& mainWindow() const { return *m_mainWindow; }
    RootView& rootView() const { return *m_root; }
    MainMenus& menus() const { return *m_menus; }
    ActivationChannel& activation() const { return *m_activation; }
    // Made on first use.
    SettingsWindow& settingsWindow();
    BoardController& boardController() const { return *m_boardController; }
    // The desktop bus of the launcher badge and the needs-you notifications: the session bus from `launch` on,
    // unless one was given before.
    void useDesktopBus(const QDBusConnection& bus);
    LauncherBadge* launcherBadge() const { return m_badge; }
    DesktopNotifications* notifications() const { return m_notifications; }
    // "New Claude Console": a Claude console on the active board of the open project; none without one.
    std::optional<QUuid> newClaudeConsole();
    // The features' model parts, given to the main model and to every model made later.
    const std::vector<ModelPartFactory>& modelParts() const { return m_modelParts; }

private:
    void buildMainWindow();
    void mainWindowAppeared();
    void handOverFromModel();
    void showAbout();

    ThemeStore& m_theme;
    QProcessEnvironment m_environment;
    std::vector<ModelPartFactory> m_modelParts;
    std::unique_ptr<AppModel> m_model;
    AppDelegate* m_delegate;
    UpdateController* m_updates;
    QuitSignals* m_quitSignals;
    ActivationChannel* m_activation;
    PortalAppearance* m_portal = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    RootView* m_root = nullptr;
    BoardController* m_boardController = nullptr;
    LauncherBadge* m_badge = nullptr;
    DesktopNotifications* m_notifications = nullptr;
    BoardScrollView* m_board = nullptr;
    MainMenus* m_menus = nullptr;
    std::unique_ptr<SettingsWindow> m_settings;
    // What the features' wiring reaches; made with the window.
    std::unique_ptr<ShellParts> m_shell;
    StartupProbe* m_startup = nullptr;
};

}  // namespace mirvel
