// The entry's wiring with the real model, a real relay on a temporary data folder and real windows (offscreen):
// every road out ends the same way, and a newcomer's request reaches the main window.

#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/Shell/CobaltineApp.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "Mirvel/Accounts/ClaudeAccountsSection.h"
#include "Mirvel/Accounts/ClaudeAccountsSettings.h"
#include "Mirvel/Accounts/UsagePillView.h"
#include "Mirvel/Settings/AgentsSettingsView.h"
#include "Mirvel/Settings/SettingsToggle.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Desktop/ActivationChannel.h"
#include "Mirvel/Desktop/InstanceLock.h"
#include "Mirvel/Panels/LivePanelModel.h"
#include "Mirvel/Settings/SettingsView.h"
#include "Mirvel/Settings/UpdateController.h"
#include "Mirvel/Shell/AppDelegate.h"
#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Shell/RootView.h"
#include "Mirvel/Shell/SettingsWindow.h"
#include "Mirvel/Widgets/DestructiveAlert.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include "support/ModalDialog.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <future>

#include <sys/stat.h>

using namespace cobaltine;
using namespace mirvel;
using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

bool isSocket(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class EntryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data"));
    ThemeStore theme{UserDefaults::open(QString()), [] { return true; }};
    std::unique_ptr<CobaltineApp> app;
    int ended = 0;
    bool questionSeen = false;

    QProcessEnvironment environment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TQ_DATA_DIR"), data);
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        return env;
    }

    // Builds and launches the entry, and waits until the model has started on the shown window.
    void launch(QProcessEnvironment env) {
        AppModel::Setup setup;
        setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
        setup.secrets = std::make_shared<MemorySecretStore>();
        app = std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(data), theme, env, std::move(setup));
        app->delegate().terminate = [this] { ++ended; };
        app->launch();
        ASSERT_TRUE(pumpUntil([&] { return app->model().isBootstrapped(); }));
    }

    QString socket() const { return data + QStringLiteral("/run/tq.sock"); }
    QString uiSocket() const { return ActivationChannel::socketPath(data); }
};

}  // namespace

TEST_F(EntryTest, StartsTheModelWithItsRelayWhenTheMainWindowAppears) {
    launch(environment());
    EXPECT_TRUE(app->mainWindow().isVisible());
    EXPECT_EQ(app->mainWindow().centralWidget(), &app->rootView());
    EXPECT_FALSE(app->rootView().showsBoard()) << "no project yet";
    EXPECT_NE(app->model().relay(), nullptr);
    EXPECT_TRUE(isSocket(socket()));
    EXPECT_TRUE(isSocket(uiSocket()));
    EXPECT_TRUE(app->updates().consoleStates().isEmpty());
    EXPECT_FALSE(app->model().handingOver());
}

TEST_F(EntryTest, EveryRoadOutEndsTheSameWayWithNothingBusy) {
    struct Case {
        const char* name;
        std::function<void(CobaltineApp&)> request;
    };
    const Case cases[] = {
        {"Quit command", [](CobaltineApp& a) { a.menus().quitAction()->trigger(); }},
        {"close button", [](CobaltineApp& a) { a.mainWindow().close(); }},
        {"SIGTERM", [](CobaltineApp&) { ::raise(SIGTERM); }},
        {"SIGINT", [](CobaltineApp&) { ::raise(SIGINT); }},
    };
    for (const Case& c : cases) {
        ended = 0;
        launch(environment());
        ASSERT_TRUE(isSocket(socket())) << c.name;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&] { questionSeen |= QApplication::activeModalWidget() != nullptr; });
        watch.start(5);
        c.request(*app);
        EXPECT_TRUE(pumpUntil([&] { return ended == 1; }, 5s)) << c.name;
        EXPECT_FALSE(questionSeen) << c.name;
        EXPECT_TRUE(app->delegate().isQuitting()) << c.name;
        EXPECT_FALSE(QFile::exists(socket())) << c.name << ": the relay's socket is removed";
        EXPECT_FALSE(QFile::exists(uiSocket())) << c.name << ": newcomers are no longer let in";
        app.reset();
    }
}

TEST_F(EntryTest, ANewcomerBringsTheMainWindowToTheFront) {
    launch(environment());
    app->mainWindow().showMinimized();
    QSignalSpy asked(&app->activation(), &ActivationChannel::activationRequested);
    auto answer = std::async(std::launch::async, [this] { return ActivationChannel::askToActivate(uiSocket()); });
    ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 5s));
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(app->mainWindow().isVisible());
    EXPECT_FALSE(app->mainWindow().isMinimized());
    EXPECT_TRUE(CobaltineApp::anotherInstanceServes(data) == false) << "this process is not another instance";
}

TEST_F(EntryTest, TheModelAsksItsQuestionsOverTheMainWindow) {
    launch(environment());
    for (const bool quit : {false, true}) {
        QString text;
        QWidget* over = nullptr;
        testsupport::whenModalShown([&](QDialog* dialog) {
            auto* alert = qobject_cast<DestructiveAlert*>(dialog);
            ASSERT_NE(alert, nullptr);
            text = alert->text();
            over = alert->parentWidget();
            (quit ? alert->destructiveButton() : alert->cancelButton())->click();
        });
        EXPECT_EQ(app->model().confirm(QStringLiteral("2 agents are working. Quit anyway?"), QStringLiteral("Quit")),
                  quit);
        EXPECT_EQ(text, QStringLiteral("2 agents are working. Quit anyway?"));
        EXPECT_EQ(over, &app->mainWindow());
    }
}

// A part a caller lists before the features' own.
class EntryCallerPart : public ModelPart {};

TEST_F(EntryTest, TheMainModelHasEveryFeaturesPartsAndTheListIsKeptForLaterModels) {
    AppModel::Setup setup;
    setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
    setup.secrets = std::make_shared<MemorySecretStore>();
    setup.parts = {[](AppModel&) { return std::make_unique<EntryCallerPart>(); }};
    app = std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(data), theme, environment(), std::move(setup));
    EXPECT_NE(app->model().part<EntryCallerPart>(), nullptr);
    LivePanelModel* live = app->model().part<LivePanelModel>();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(app->modelParts().size(), 2u);
    // The kept list makes a model's parts afresh.
    QTemporaryDir other;
    AppModelSetup later;
    later.environment = Environment{{"HOME", other.path()}, {"PATH", "/usr/bin:/bin"}};
    later.parts = app->modelParts();
    AppModel second(std::make_shared<WorkspaceStore>(other.filePath("data")), std::move(later));
    ASSERT_NE(second.part<LivePanelModel>(), nullptr);
    EXPECT_NE(second.part<LivePanelModel>(), live);
    EXPECT_NE(second.part<EntryCallerPart>(), nullptr);
    // Actual Size in the Board menu is the user taking the camera: the live panel's focus ends.
    live->setLiveFocus(QUuid::createUuid());
    app->menus().boardAction(ShortcutCommand::actualSize)->trigger();
    EXPECT_EQ(live->liveFocus(), std::nullopt);
}

TEST_F(EntryTest, TheModelsNoticeShowsOnTheNoticeLine) {
    launch(environment());
    app->model().setNotice(QStringLiteral("Couldn't save Main: disk full"));
    EXPECT_EQ(app->rootView().noticeLabel()->text(), QStringLiteral("Couldn't save Main: disk full"));
    app->model().project().setProjectPath(dir.path());
    EXPECT_TRUE(app->rootView().showsBoard());
    EXPECT_NE(app->rootView().findChild<QWidget*>(QStringLiteral("board")), nullptr);
}

TEST_F(EntryTest, OpenSettingsSwitchOpensTheSettingsWindowOnTheRememberedPane) {
    theme.defaults()->set(SettingsView::lastPaneKey, QStringLiteral("appearance"));
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("TQ_OPEN_SETTINGS"), QStringLiteral("1"));
    launch(env);
    ASSERT_TRUE(pumpUntil([&] { return app->settingsWindow().isVisible(); }, 5s));
    SettingsWindow& settings = app->settingsWindow();
    EXPECT_EQ(settings.objectName(), QStringLiteral("settings"));
    EXPECT_EQ(settings.size(), SettingsView::windowSize);
    EXPECT_EQ(settings.view()->shownPane(), SettingsPane::appearance);
}

TEST(EntryHandOver, ASecondStartIsKeptOffTheDataFolderEvenWithoutARelay) {
    QTemporaryDir dir;
    // A folder whose sockets can't be served at all: only the lock tells that it is taken.
    const QString data = dir.filePath(QString(110, QLatin1Char('d')));
    std::unique_ptr<InstanceLock> first;
    ASSERT_TRUE(CobaltineApp::claimDataFolder(data, first));
    ASSERT_EQ(first->state(), InstanceLock::State::held);
    std::unique_ptr<InstanceLock> second;
    EXPECT_FALSE(CobaltineApp::claimDataFolder(data, second));

    // Nobody can answer there, so the newcomer says so and ends normally.
    QString said;
    testsupport::whenModalShown([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        said = box->text();
        box->accept();
    });
    EXPECT_EQ(CobaltineApp::handOver(data), 0);
    EXPECT_EQ(said, QStringLiteral("Mirvel is already running."));

    first.reset();
    EXPECT_TRUE(CobaltineApp::claimDataFolder(data, second)) << "free again once the first one has gone";
}

TEST_F(EntryTest, TheAgentsPaneShowsTheModelsClaudeAccounts) {
    launch(environment());
    SettingsWindow& settings = app->settingsWindow();
    ASSERT_TRUE(settings.view()->hasPane(SettingsPane::agents));
    auto* pane = qobject_cast<AgentsSettingsView*>(settings.view()->paneContent(SettingsPane::agents));
    ASSERT_NE(pane, nullptr);
    auto* accounts = qobject_cast<ClaudeAccountsSettings*>(pane->accountsSection());
    ASSERT_NE(accounts, nullptr);
    ClaudeAccountsSection* section = accounts->section();
    EXPECT_EQ(section->picker()->count(), 1) << "Main alone";
    ASSERT_NE(pane->showTips(), nullptr) << "Show tips is there, read from the data folder";
    EXPECT_TRUE(pane->showTips()->isOn());

    const auto work = app->model().accounts().claudeAccountStore()->add("Work", "sk-ant-oat01-" + QString(95, 'W'));
    ASSERT_TRUE(work.ok());
    app->model().accounts().claudeAccounts().reload();
    ASSERT_EQ(section->picker()->count(), 2);
    EXPECT_EQ(section->picker()->itemText(1), "Work");
    EXPECT_EQ(&app->settingsWindow(), &settings) << "made once";
}

TEST_F(EntryTest, TheUsagePillSitsInTheBottomRowAndShowsTheModelsBook) {
    launch(environment());
    auto* pill = app->rootView().findChild<UsagePillView*>("usage-pill");
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(pill->isVisible()) << "no usage yet";

    UsageBook book;
    UsageSnapshot snapshot;
    snapshot.fiveHour = UsageWindow(42, std::nullopt);
    book.record(snapshot, std::nullopt, QDateTime::currentDateTimeUtc());
    app->model().accounts().usageBookkeeper().setUsage(book);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->accessibleName(), QString::fromUtf8("Main 42% 5h · — wk"));
    const QRect inRoot(pill->mapTo(&app->rootView(), QPoint()), pill->size());
    EXPECT_GE(inRoot.top(), app->rootView().height() - 60) << "in the bottom row";
    EXPECT_GE(inRoot.left(), app->rootView().width() / 2) << "at its right end";
}
