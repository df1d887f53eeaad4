#include "Mirvel/Shell/CobaltineApp.h"

#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Base/StartupTrace.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Desktop/ActivationChannel.h"
#include "Mirvel/Desktop/DesktopNotifications.h"
#include "Mirvel/Desktop/InstanceLock.h"
#include "Mirvel/Desktop/LauncherBadge.h"
#include "Mirvel/Desktop/PortalAppearance.h"
#include "Mirvel/Desktop/QuitSignals.h"
#include "Mirvel/Desktop/SecretServiceCheck.h"
#include "Mirvel/Settings/UpdateController.h"
#include "Mirvel/Shell/AppDelegate.h"
#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Shell/RootView.h"
#include "Mirvel/Shell/SettingsWindow.h"
#include "Mirvel/Shell/ShellParts.h"
#include "Mirvel/Shell/StartupProbe.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/DestructiveAlert.h"
#include "Mirvel/Widgets/TextQuestion.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QMessageBox>

#include <unistd.h>

namespace mirvel {

using namespace cobaltine;

namespace {

void sayAlreadyRunning() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Mirvel"), QStringLiteral("Mirvel is already running."),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

int CobaltineApp::main(int argc, char** argv) {
    StartupProbe::markProcessStart();
    StartupTrace::step("main");
    QApplication::setApplicationName(QStringLiteral("Mirvel"));
    QApplication::setApplicationVersion(QStringLiteral(MIRVEL_VERSION));
    QApplication::setDesktopFileName(WorkspaceStore::bundleIdentifier());

    const std::shared_ptr<WorkspaceStore> store = AppModel::makeWorkspaceStore();
    // Before the preferences are opened: a second instance must not empty the first one's isolated file.
    std::unique_ptr<InstanceLock> lock;
    const bool claimed = claimDataFolder(store->root(), lock);
    // The login shell's search path takes a moment and a project opened at start waits for it: it is looked up
    // while the application and its window are made.
    AppModel::Setup setup;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (claimed) {
        setup.environment = currentProcessEnvironment();
        setup.searchPathLookup = AppModel::lookUpSearchPath(*setup.environment);
    }

    QApplication application(argc, argv);
    StartupTrace::step("application made");
    if (!claimed) return handOver(store->root());
    // Closing the main window is a quit request, decided by the quit road, never an automatic quit.
    application.setQuitOnLastWindowClosed(false);
    // Window managers without the desktop file's icon (or before it is installed) take the window's.
    application.setWindowIcon(QIcon(QStringLiteral(":/images/mirvel-mark.svg")));

    CobaltineApp entry(store, ThemeStore::shared(), environment, std::move(setup));
    entry.launch();
    StartupTrace::step("launched");
    return application.exec();
}

bool CobaltineApp::anotherInstanceServes(const QString& dataFolder) {
    const auto owner = HookRelayServer::socketOwnerPid(dataFolder + QStringLiteral("/run/tq.sock"));
    return owner && *owner != ::getpid();
}

bool CobaltineApp::claimDataFolder(const QString& dataFolder, std::unique_ptr<InstanceLock>& lock) {
    if (anotherInstanceServes(dataFolder)) return false;
    // The relay may fail to serve (a path too long, a bind refused); the lock still keeps a second start out.
    lock = std::make_unique<InstanceLock>(InstanceLock::lockPath(dataFolder));
    switch (lock->state()) {
    case InstanceLock::State::held: return true;
    case InstanceLock::State::heldElsewhere: return false;
    case InstanceLock::State::unavailable: qCWarning(logApp).noquote() << lock->error(); return true;
    }
    return true;
}

int CobaltineApp::handOver(const QString& dataFolder) {
    if (ActivationChannel::askToActivate(ActivationChannel::socketPath(dataFolder))) {
        qCInfo(logApp) << "Mirvel is already running; brought it to the front";
        return 0;
    }
    qCWarning(logApp) << "Mirvel is already running and did not answer";
    sayAlreadyRunning();
    return 0;
}

CobaltineApp::CobaltineApp(std::shared_ptr<WorkspaceStore> store, ThemeStore& theme, QProcessEnvironment environment,
                           AppModel::Setup setup, QObject* parent)
    : QObject(parent), m_theme(theme), m_environment(std::move(environment)) {
    m_delegate = new AppDelegate(m_theme, m_environment, this);
    m_updates = new UpdateController(this);
    // Every feature's model parts, listed once; a model made later gets the same list.
    addPanelsParts(setup);
    m_modelParts = setup.parts;
    setup.theme = &m_theme;
    // Tokens go to the desktop keyring when one answers; otherwise they last until quit, never in a file.
    // Asking the bus takes a moment: it is asked on a worker while the window is built.
    if (!setup.secrets) setup.secrets = SecretServiceCheck::chooseStoreAside(WorkspaceStore::bundleIdentifier());
    if (!setup.environment) {
        Environment values;
        for (const QString& key : m_environment.keys()) values.insert(key, m_environment.value(key));
        setup.environment = std::move(values);
    }
    StartupTrace::step("keyring check asked");
    m_model = std::make_unique<AppModel>(std::move(store), std::move(setup));
    StartupTrace::step("model made");
    // The login shell's search path is looked up while the window is built and shown: a project opened at
    // start waits for it. The practice board has its own.
    if (!m_model->isPractice()) m_model->startSearchPathLookup();
    m_quitSignals = new QuitSignals(this);
    m_activation = new ActivationChannel(this);
    buildMainWindow();
    StartupTrace::step("window built");

    m_delegate->setMainWindow(m_mainWindow.get());
    m_delegate->connectQuitSources(m_menus->quitAction(), m_mainWindow.get(), m_quitSignals);
    // The last step of the road: newcomers are no longer let in.
    connect(m_delegate, &AppDelegate::willTerminate, m_activation, &ActivationChannel::close);
    connect(m_activation, &ActivationChannel::activationRequested, m_mainWindow.get(), &MainWindow::raiseAndActivate);
    connect(m_menus, &MainMenus::settingsChosen, this, [this] { settingsWindow().openOver(m_mainWindow.get()); });
    connect(m_menus, &MainMenus::aboutChosen, this, &CobaltineApp::showAbout);
    connect(m_mainWindow.get(), &MainWindow::firstShown, this, &CobaltineApp::mainWindowAppeared);
    connect(m_model.get(), &AppModel::handOverRequested, this, &CobaltineApp::handOverFromModel);

    QPointer<MainWindow> window(m_mainWindow.get());
    m_model->setConfirmer([window](const QString& message, const QString& button) {
        return runDestructiveAlert(message, std::nullopt, button, window.data());
    });
    m_model->setTextAsker([window](const QString& message, const std::optional<QString>& informative,
                                   const QString& text, const QString& confirmTitle) {
        return TextQuestion::ask(message, informative, text, confirmTitle, window.data());
    });
}

CobaltineApp::~CobaltineApp() {
    m_activation->close();
    // The windows go before the model they show. The board's controller goes first and takes its view with it:
    // widgets on the board (a limit toast's buttons) hide while the scene is cleared, and the controller's
    // application-wide filter must not see that from a half-destroyed view.
    m_settings.reset();
    delete m_boardController;
    m_boardController = nullptr;
    m_mainWindow.reset();
    // The model's cards go before the look they paint with.
    m_model.reset();
    ChromeLook::setSource({});
}

void CobaltineApp::buildMainWindow() {
    m_mainWindow = std::make_unique<MainWindow>();
    m_menus = new MainMenus(m_mainWindow->menuBar(), *m_updates, this);
    StartupTrace::step("menus");
    m_root = new RootView(m_theme);
    m_mainWindow->setCentralWidget(m_root);
    StartupTrace::step("root view");

    m_boardController = new BoardController(m_theme, this);
    m_board = m_boardController->scrollView();
    m_board->setObjectName(QStringLiteral("board"));
    m_root->setBoard(m_board);
    m_shell = std::make_unique<ShellParts>(ShellParts{*m_model, [this]() -> AppModel& { return activeModel(); },
                                                      *m_mainWindow, *m_root, *m_menus, m_theme, *m_boardController});
    wireBoard(*m_shell);
    wireCards(*m_shell);
    wireTeams(*m_shell);
    wireOrchestrator(*m_shell);
    StartupTrace::step("board");
    m_startup = new StartupProbe(*m_model, m_board, this);
    wireChrome(*m_shell);

    // New Claude Console acts on the model while a project is open.
    AppModel* model = m_model.get();
    const auto enableNewConsole = [this, model] {
        m_menus->newClaudeConsoleAction()->setEnabled(model->projectPath().has_value());
    };
    connect(model, &AppModel::projectPathChanged, m_menus, enableNewConsole);
    enableNewConsole();
    connect(m_menus, &MainMenus::newClaudeConsoleChosen, this, &CobaltineApp::newClaudeConsole);
    wireAccounts(*m_shell);
}

std::optional<QUuid> CobaltineApp::newClaudeConsole() {
    if (!m_model->projectPath()) return std::nullopt;
    return m_model->spawnConsole(AgentKind::claude, std::nullopt, std::nullopt, std::nullopt,
                                 ClaudeAccountSelection::defaultAccount());
}

SettingsWindow& CobaltineApp::settingsWindow() {
    if (m_settings) return *m_settings;
    m_settings = std::make_unique<SettingsWindow>(m_theme);
    wireAccountSettings(*m_shell, *m_settings);
    return *m_settings;
}

void CobaltineApp::useDesktopBus(const QDBusConnection& bus) {
    delete m_badge;
    delete m_notifications;
    m_badge = new LauncherBadge(bus, m_mainWindow.get(), QString(), this);
    m_notifications = new DesktopNotifications(bus, this);
    wireDesktop(*m_shell, *m_badge, *m_notifications);
}

void CobaltineApp::launch() {
    if (!m_badge) useDesktopBus(QDBusConnection::sessionBus());
    StartupTrace::step("desktop bus");
    m_portal = new PortalAppearance(QDBusConnection::sessionBus(), this);
    m_portal->start();
    connect(m_portal, &PortalAppearance::changed, &m_theme, &ThemeStore::refresh);
    QPointer<PortalAppearance> portal(m_portal);
    m_delegate->applicationWillFinishLaunching([portal] { return portal ? portal->isDark() : false; });

    if (const auto failure = m_activation->listen(ActivationChannel::socketPath(m_model->store()->root())))
        qCWarning(logApp).noquote() << "A second start can't bring this one to the front:" << *failure;
    StartupTrace::step("before show");
    m_mainWindow->show();
    StartupTrace::step("shown");
    m_delegate->applicationDidFinishLaunching();
}

void CobaltineApp::mainWindowAppeared() {
    StartupTrace::step("window appeared");
    QPointer<AppModel> model(m_model.get());
    m_delegate->setQuitCheck(
        [model](bool ask) { return !model || model->prepareToQuit(ask) == AppModel::QuitReply::now; });
    m_delegate->setUpdates(m_updates);
    m_updates->setConsoleStates([model] { return model ? model->consoleStates() : QList<ConsoleState>(); });
    m_startup->watchSearchPath();
    // The consoles of a project opened at start begin right after the first frame that shows them: the window
    // comes first, and dozens of children starting together would slow it. A run without that frame (hidden,
    // or the project never opens) waits at most the limit. Only the executable's run watches its frames.
    if (StartupTrace::isRunning() && !m_environment.value(QStringLiteral("TQ_OPEN_PROJECT")).isEmpty()) {
        PTYProcess::holdLaunches(launchHoldLimit);
        connect(m_startup, &StartupProbe::framed, this, [] { PTYProcess::releaseLaunches(); });
        connect(m_delegate, &AppDelegate::willTerminate, this, [] { PTYProcess::releaseLaunches(); });
    }
    m_model->start();
    StartupTrace::step("model started");
}

// The relay told us late that another instance serves the folder: nothing of ours was touched, so this one ends
// without the quit road.
void CobaltineApp::handOverFromModel() {
    m_mainWindow->hide();
    m_activation->close();
    handOver(m_model->store()->root());
    QCoreApplication::exit(0);
}

void CobaltineApp::showAbout() {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Mirvel"),
                                QStringLiteral("Mirvel %1").arg(QCoreApplication::applicationVersion()),
                                QMessageBox::Ok, m_mainWindow.get());
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("Runs many command-line coding agents side by side on one board."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace mirvel
