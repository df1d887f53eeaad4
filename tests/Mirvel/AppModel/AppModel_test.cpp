#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/FleetState.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/FakeAgentFolder.h"
#include "support/Files.h"
#include "support/HookTestSupport.h"
#include "support/Processes.h"
#include "support/RecordingOutput.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace cobaltine;
using namespace mirvel;
using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

HookEvent hookEvent(const char* name) {
    HookEvent event;
    event.name = QString::fromUtf8(name);
    return event;
}

const char* kChildDataDir = "MIRVEL_APP_MODEL_CHILD";

// What the model reads from its environment, kept inside the test's folder.
Environment quietEnvironment(const QString& home) {
    return {{"HOME", home}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/bash"}, {"LANG", "C.UTF-8"}};
}

AppModelSetup setupIn(const QString& home) {
    AppModelSetup setup;
    setup.environment = quietEnvironment(home);
    setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
    return setup;
}

struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileIdentity identity(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {info.st_ino, info.st_mtim};
}

// Every file and folder below `root`, with what identifies its content.
std::map<QString, FileIdentity> snapshot(const QString& root) {
    std::map<QString, FileIdentity> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = identity(path);
    }
    return files;
}

// A board stand-in: the camera it reports and the callbacks the model installs.
class FakeBoard : public QObject, public BoardControl {
public:
    double zoom = 1;
    QPointF centre;
    int wirings = 0;
    std::function<void()> cameraChange;
    std::function<void(BoardGesture)> gesture;
    std::function<void(ConsoleCardHandle*)> typed;

    double magnification() const override { return zoom; }
    QPointF centerPoint() const override { return centre; }
    void setOnCameraChange(std::function<void()> callback) override {
        ++wirings;
        cameraChange = std::move(callback);
    }
    void setOnUserGesture(std::function<void(BoardGesture)> callback) override { gesture = std::move(callback); }
    void setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) override { typed = std::move(callback); }
};

class FakeCard : public QObject, public ConsoleCardHandle {
public:
    int hides = 0;
    void hideNotice() override { ++hides; }
};

class AppModelTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    std::shared_ptr<WorkspaceStore> store;

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        store = std::make_shared<WorkspaceStore>(temp.filePath("data"));
    }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(store, setupIn(temp.filePath("home"))); }
};

}  // namespace

// ---- Start-up

TEST_F(AppModelTest, StartServesTheSocketWritesTheSettingsAndASecondStartChangesNothing) {
    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    EXPECT_EQ(board.wirings, 0);
    model->start();

    ASSERT_NE(model->relay(), nullptr);
    EXPECT_TRUE(model->relay()->isRunning());
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_FALSE(model->handingOver());
    EXPECT_TRUE(model->searchPathLookupStarted());
    EXPECT_EQ(board.wirings, 1);
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store->socketURL()), ::getpid());
    const QByteArray settings = readBytes(store->claudeSettingsURL());
    EXPECT_TRUE(settings.contains(QByteArray(MIRVEL_TQ_HOOK) + "' claude")) << settings.toStdString();

    const HookRelayServer* relay = model->relay();
    const auto files = snapshot(store->root());
    model->start();
    EXPECT_EQ(model->relay(), relay);
    EXPECT_EQ(board.wirings, 1);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(snapshot(store->root()), files);

    ASSERT_TRUE(pumpUntil([&] { return model->searchPath().has_value(); }, 15s));
    EXPECT_FALSE(model->searchPath()->isEmpty());
    model->stopRelay();
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
}

TEST_F(AppModelTest, ASocketPathOf104BytesTurnsHooksOffWritesNoSettingsAndBoardsStillSave) {
    const QString base = temp.path() + '/';
    const qsizetype fixed = base.toUtf8().size() + QByteArray("/run/tq.sock").size();
    ASSERT_LT(fixed, 100);
    store = std::make_shared<WorkspaceStore>(base + QString(104 - fixed, QLatin1Char('d')));
    ASSERT_EQ(store->socketURL().toUtf8().size(), 104);

    auto model = makeModel();
    model->start();
    EXPECT_EQ(model->relay(), nullptr);
    EXPECT_FALSE(model->handingOver());
    EXPECT_EQ(model->notice(),
              "Status hooks are off: The hook socket path “" + store->socketURL() + "” is longer than 103 bytes.");
    EXPECT_FALSE(QFileInfo::exists(store->claudeSettingsURL()));
    EXPECT_TRUE(model->searchPathLookupStarted());

    Workspace board = Workspace::create("Main", temp.filePath("project"));
    model->scheduleSave(board);
    ASSERT_TRUE(pumpUntil([&] { return !store->load(board.projectPath).workspaces.isEmpty(); }));
    EXPECT_EQ(store->load(board.projectPath).workspaces.first().id, board.id);
    EXPECT_FALSE(QFileInfo::exists(store->claudeSettingsURL()));
}

TEST_F(AppModelTest, AnUnwritableSettingsFileKeepsTheRelayAndSaysWhy) {
    // A folder where the settings file belongs cannot be replaced by a file.
    writeBytes(store->claudeSettingsURL() + "/inside", "x");
    auto model = makeModel();
    model->start();
    ASSERT_NE(model->relay(), nullptr);
    EXPECT_TRUE(model->relay()->isRunning());
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store->socketURL()), ::getpid());
    const QString prefix = QStringLiteral("Couldn't write Claude hook settings: ");
    ASSERT_TRUE(model->notice().has_value());
    EXPECT_TRUE(model->notice()->startsWith(prefix)) << model->notice()->toStdString();
    EXPECT_GT(model->notice()->size(), prefix.size());
    EXPECT_EQ(readBytes(store->claudeSettingsURL() + "/inside"), "x");
}

// Runs only as a child of the test below: a first instance that serves the data folder until stdin closes.
TEST(AppModelChild, ServesUntilStdinCloses) {
    const QString dataDir = qEnvironmentVariable(kChildDataDir);
    if (dataDir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    AppModel model(std::make_shared<WorkspaceStore>(dataDir), setupIn(dataDir + "/../home"));
    model.start();
    ASSERT_NE(model.relay(), nullptr);
    std::printf("RUNNING %d\n", int(::getpid()));
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {}
}

TEST_F(AppModelTest, WithAnotherInstanceServingTheSocketItHandsOverAndTouchesNothing) {
    QProcess first;
    testsupport::startThisProgram(first, "AppModelChild.*", {{kChildDataDir, store->root()}});
    ASSERT_TRUE(first.waitForStarted());
    QByteArray output;
    while (!output.contains("RUNNING") && first.waitForReadyRead(30000)) output += first.readAllStandardOutput();
    ASSERT_TRUE(output.contains("RUNNING")) << output.toStdString() << first.readAllStandardError().toStdString();
    const qint64 firstPid = first.processId();
    const auto files = snapshot(store->root());
    ASSERT_TRUE(files.count(store->socketURL()));
    ASSERT_TRUE(files.count(store->claudeSettingsURL()));

    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    int handOvers = 0;
    QObject::connect(model.get(), &AppModel::handOverRequested, [&] { ++handOvers; });
    model->start();
    EXPECT_TRUE(model->handingOver());
    EXPECT_EQ(model->relay(), nullptr);
    EXPECT_EQ(model->otherInstance(), firstPid);
    EXPECT_FALSE(model->searchPathLookupStarted());
    EXPECT_EQ(board.wirings, 0);
    EXPECT_EQ(handOvers, 0) << "reported from the event loop, after start returned";
    ASSERT_TRUE(pumpUntil([&] { return handOvers == 1; }));
    pumpFor(50ms);
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(snapshot(store->root()), files);
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store->socketURL()), firstPid);

    first.closeWriteChannel();
    EXPECT_TRUE(first.waitForFinished(30000));
}

// ---- Hooks

TEST_F(AppModelTest, HookFramesReachOnlyMountedConsoles) {
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    world.writeAgent("claude", "exec sleep 30\n");
    auto model = makeModel();
    model->start();
    ASSERT_NE(model->relay(), nullptr);

    ConsoleEnvironment environment = world.environment();
    environment.socketPath = store->socketURL();
    auto output = std::make_shared<testsupport::RecordingOutput>();
    auto controller = std::make_shared<ConsoleController>(
        world.record(AgentKind::claude), environment, model->spawner(), output, model->matcher(), model->retiring());
    const QUuid id = controller->record().id;
    const QUuid workspaceId = QUuid::createUuid();
    model->slots()[id] = ConsoleSlot{controller, {}, {}, workspaceId};
    controller->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(pumpUntil([&] { return controller->isRunning(); }));
    ASSERT_EQ(controller->status().state, ConsoleState::ready);

    int modelSignals = 0;
    for (auto signal : {&AppModel::workspacesChanged, &AppModel::noticeChanged, &AppModel::projectPathChanged,
                        &AppModel::activeWorkspaceIdChanged, &AppModel::resumeOffersChanged})
        QObject::connect(model.get(), signal, [&] { ++modelSignals; });
    const std::string socket = store->socketURL().toStdString();
    const std::string unknown = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string known = id.toString(QUuid::WithoutBraces).toStdString();

    // The unknown console's frame goes first; once the known one has arrived, the first was handled too.
    ASSERT_TRUE(hooktest::sendOnce(socket, hooktest::frame(hooktest::hookBody(unknown, "UserPromptSubmit"))));
    ASSERT_TRUE(hooktest::sendOnce(socket, hooktest::frame(hooktest::hookBody(known, "UserPromptSubmit"))));
    ASSERT_TRUE(pumpUntil([&] { return controller->status().state == ConsoleState::working; }));
    EXPECT_EQ(model->slots().size(), 1u);
    EXPECT_EQ(modelSignals, 0);
    EXPECT_EQ(model->notice(), std::nullopt);

    // Once the console is closed its frames are dropped.
    model->slots().erase(id);
    ASSERT_TRUE(hooktest::sendOnce(socket, hooktest::frame(hooktest::hookBody(known, "Stop"))));
    model->receiveHook(HookMessage{id, QStringLiteral("claude"), hookEvent("Stop")});
    pumpFor(300ms);
    EXPECT_EQ(controller->status().state, ConsoleState::working);
    EXPECT_EQ(modelSignals, 0);
    controller->stop();
}

// ---- Quitting

TEST_F(AppModelTest, QuittingAsksAboutBusyAgentsThenStopsEverythingAndRemovesTheSocket) {
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    world.writeAgent("claude", "trap '' HUP TERM\nwhile :; do sleep 1; done\n");
    auto model = makeModel();
    model->start();
    ASSERT_NE(model->relay(), nullptr);

    std::vector<std::shared_ptr<ConsoleController>> consoles;
    auto output = std::make_shared<testsupport::RecordingOutput>();
    for (int i = 0; i < 2; ++i) {
        auto controller =
            std::make_shared<ConsoleController>(world.record(AgentKind::claude), world.environment(), model->spawner(),
                                                output, model->matcher(), model->retiring());
        model->slots()[controller->record().id] = ConsoleSlot{controller, {}, {}, QUuid::createUuid()};
        controller->start(ConsoleController::StartMode::fresh);
        consoles.push_back(controller);
    }
    ASSERT_TRUE(pumpUntil([&] { return consoles[0]->isRunning() && consoles[1]->isRunning(); }));
    const int pid0 = *consoles[0]->pid();
    const int pid1 = *consoles[1]->pid();

    QStringList questions;
    bool answer = false;
    QList<AppModel::QuitReply> nested;
    model->setConfirmer([&](const QString& message, const QString& button) {
        questions << message + " / " + button;
        // A second request while the question is open (the close button, SIGTERM) is folded into this one.
        nested << model->prepareToQuit(true);
        return answer;
    });
    // Idle consoles never cause the question.
    EXPECT_EQ(model->busyConsoleCount(), 0);
    consoles[0]->receiveHook(hookEvent("UserPromptSubmit"));
    consoles[1]->receiveHook(hookEvent("UserPromptSubmit"));
    ASSERT_EQ(model->busyConsoleCount(), 2);
    EXPECT_EQ(model->consoleStates().size(), 2);

    Workspace board = Workspace::create("Main", temp.filePath("project"));
    model->scheduleSave(board);
    EXPECT_EQ(model->prepareToQuit(true), AppModel::QuitReply::cancel);
    EXPECT_EQ(questions, QStringList{"2 agents are working. Quit anyway? / Quit"});
    EXPECT_EQ(nested, QList<AppModel::QuitReply>{AppModel::QuitReply::cancel});
    EXPECT_TRUE(consoles[0]->isRunning());
    EXPECT_TRUE(model->relay()->isRunning());
    EXPECT_EQ(model->saver().pendingCount(), 1u);
    EXPECT_TRUE(store->load(board.projectPath).workspaces.isEmpty()) << "a cancelled quit writes nothing";

    answer = true;
    EXPECT_EQ(model->prepareToQuit(true), AppModel::QuitReply::now);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(nested.size(), 2);
    EXPECT_EQ(nested.last(), AppModel::QuitReply::cancel);
    EXPECT_EQ(model->saver().pendingCount(), 0u);
    EXPECT_EQ(store->load(board.projectPath).workspaces.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
    // Children that ignore the hang-up are killed after the grace: no agent outlives the application.
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return testsupport::processState(pid0) == '?' && testsupport::processState(pid1) == '?'; }, 5s));
}

TEST_F(AppModelTest, QuittingWithoutAskingOrWithNothingBusyAsksNothing) {
    auto model = makeModel();
    model->start();
    int questions = 0;
    model->setConfirmer([&](const QString&, const QString&) { return ++questions, false; });
    EXPECT_EQ(model->prepareToQuit(true), AppModel::QuitReply::now);
    EXPECT_EQ(questions, 0);
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
    EXPECT_EQ(model->consoleStates(), QList<ConsoleState>{});
}

// ---- Signals and the children's signals

TEST_F(AppModelTest, BrokenPipesAreIgnoredButChildrenGetEverySignalAtItsDefault) {
    std::signal(SIGPIPE, SIG_DFL);
    auto model = makeModel();
    model->start();
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    const QString report = temp.filePath("sigign");
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", "grep '^SigIgn' /proc/self/status > \"$1\"", "sh", report};
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    spec.cwd = temp.path();
    std::atomic<bool> exited = false;
    auto child = model->spawner()->spawn(
        spec, PTYSize{80, 24}, [](QByteArrayView) {}, [&](int) { exited = true; });
    ASSERT_TRUE(testsupport::pollUntil([&] { return exited.load(); }));
    const QByteArray line = readBytes(report).trimmed();
    ASSERT_TRUE(line.startsWith("SigIgn:")) << line.toStdString();
    bool ok = false;
    const qulonglong ignored = line.mid(7).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << line.toStdString();
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line.toStdString();
}

// ---- Search path

TEST_F(AppModelTest, TheSearchPathArrivesOnTheMainThreadWithoutANestedLoop) {
    auto model = makeModel();
    std::vector<QString> answers;
    auto context = std::make_unique<QObject>();
    int lateAnswers = 0;
    model->resolvedSearchPath(context.get(), [&](const QString& path) { answers.push_back(path); });
    model->resolvedSearchPath(context.get(), [&](const QString& path) {
        answers.push_back(path);
        // Asked again while the answer is handed out: served at once.
        model->resolvedSearchPath(nullptr, [&](const QString&) { ++lateAnswers; });
    });
    auto gone = std::make_unique<QObject>();
    int goneAnswers = 0;
    model->resolvedSearchPath(gone.get(), [&](const QString&) { ++goneAnswers; });
    gone.reset();
    EXPECT_TRUE(answers.empty()) << "never answered inside the call";
    EXPECT_TRUE(model->searchPathLookupStarted());

    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }, 15s));
    ASSERT_TRUE(model->searchPath().has_value());
    EXPECT_EQ(answers[0], *model->searchPath());
    EXPECT_EQ(answers[1], *model->searchPath());
    EXPECT_TRUE(model->searchPath()->contains("/usr/bin")) << model->searchPath()->toStdString();
    EXPECT_EQ(goneAnswers, 0);
    EXPECT_EQ(lateAnswers, 1);

    QString known;
    model->resolvedSearchPath(context.get(), [&](const QString& path) { known = path; });
    EXPECT_EQ(known, *model->searchPath());
}

// ---- Board events

TEST_F(AppModelTest, CameraChangesUpdateTheZoomAndSaveTheActiveBoardsCameraOnlyWhenItMoved) {
    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    model->start();
    ASSERT_TRUE(board.cameraChange);

    // No workspace active: only the zoom.
    board.zoom = 1.254;
    board.cameraChange();
    EXPECT_EQ(model->zoomPercent(), 125);
    EXPECT_EQ(model->saver().pendingCount(), 0u);

    Workspace workspace = Workspace::create("Main", temp.filePath("project"));
    workspace.camera.extra.insert("tilt", JSONValue::number(2.0));
    Workspace other = Workspace::create("Other", temp.filePath("project"));
    model->setWorkspaces({workspace, other});
    model->setActiveWorkspaceId(workspace.id);
    int changes = 0;
    QObject::connect(model.get(), &AppModel::workspacesChanged, [&] { ++changes; });

    board.centre = QPointF(120, -40);
    board.cameraChange();
    ASSERT_EQ(changes, 1);
    const Camera stored = model->workspaces().first().camera;
    EXPECT_EQ(stored.x, 120);
    EXPECT_EQ(stored.y, -40);
    EXPECT_EQ(stored.zoom, 1.254);
    EXPECT_EQ(stored.extra, workspace.camera.extra);
    EXPECT_EQ(model->workspaces()[1], other);
    EXPECT_EQ(model->saver().pendingCount(), 1u);
    model->saver().flush();

    board.cameraChange();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model->saver().pendingCount(), 0u);
    ASSERT_EQ(store->load(workspace.projectPath).workspaces.size(), 1);
    EXPECT_EQ(store->load(workspace.projectPath).workspaces.first().camera, stored);
}

TEST_F(AppModelTest, GesturesEndTheLiveFocusAndReportPannedOrZoomed) {
    struct Case {
        const char* name;
        BoardGesture gesture;
        BoardSignal::Kind expected;
    };
    const Case cases[] = {
        {"pan", BoardGesture::pan, BoardSignal::Kind::panned},
        {"zoom", BoardGesture::zoom, BoardSignal::Kind::zoomed},
    };
    for (const Case& c : cases) {
        auto model = makeModel();
        FakeBoard board;
        model->setBoard(&board);
        model->start();
        std::vector<BoardSignal> reported;
        model->onSignal = [&](const BoardSignal& signal) { reported.push_back(signal); };
        model->fleet().setLiveFocus(QUuid::createUuid());
        model->fleet().setLiveReturn(LiveReturn{QUuid::createUuid(), 2, QPointF(1, 1)});
        ASSERT_TRUE(board.gesture) << c.name;
        board.gesture(c.gesture);
        ASSERT_EQ(reported.size(), 1u) << c.name;
        EXPECT_EQ(reported[0].kind(), c.expected) << c.name;
        EXPECT_EQ(model->fleet().liveFocus(), std::nullopt) << c.name;
        EXPECT_EQ(model->fleet().liveReturn(), std::nullopt) << c.name;
    }
}

TEST_F(AppModelTest, TypingIntoAMountedCardHidesItsNoticeAndAnyOtherCardIsIgnored) {
    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    model->start();
    FakeCard mounted;
    FakeCard stray;
    model->slots()[QUuid::createUuid()] = ConsoleSlot{nullptr, ViewHandle<ConsoleCardHandle>(&mounted), {}, {}};
    ASSERT_TRUE(board.typed);
    board.typed(&mounted);
    board.typed(&stray);
    board.typed(nullptr);
    EXPECT_EQ(mounted.hides, 1);
    EXPECT_EQ(stray.hides, 0);
}

// ---- State

TEST_F(AppModelTest, AnEqualWriteIsStoredWithoutNotice) {
    auto model = makeModel();
    std::map<std::string, int> heard;
    QObject::connect(model.get(), &AppModel::projectPathChanged, [&] { ++heard["projectPath"]; });
    QObject::connect(model.get(), &AppModel::workspacesChanged, [&] { ++heard["workspaces"]; });
    QObject::connect(model.get(), &AppModel::activeWorkspaceIdChanged, [&] { ++heard["activeWorkspaceId"]; });
    QObject::connect(model.get(), &AppModel::liveCountChanged, [&] { ++heard["liveCount"]; });
    QObject::connect(model.get(), &AppModel::needsYouCountChanged, [&] { ++heard["needsYouCount"]; });
    QObject::connect(model.get(), &AppModel::zoomPercentChanged, [&] { ++heard["zoomPercent"]; });
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] { ++heard["notice"]; });
    QObject::connect(model.get(), &AppModel::resumeOffersChanged, [&] { ++heard["resumeOffers"]; });

    const Workspace workspace = Workspace::create("Main", "/p");
    const QUuid console = QUuid::createUuid();
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"projectPath", [&] { model->setProjectPath(QStringLiteral("/p")); }},
        {"workspaces", [&] { model->setWorkspaces({workspace}); }},
        {"activeWorkspaceId", [&] { model->setActiveWorkspaceId(workspace.id); }},
        {"liveCount", [&] { model->setLiveCount(3); }},
        {"needsYouCount", [&] { model->setNeedsYouCount(1); }},
        {"zoomPercent", [&] { model->setZoomPercent(80); }},
        {"notice", [&] { model->setNotice(QStringLiteral("Couldn't save Main: disk full")); }},
        {"resumeOffers",
         [&] {
             model->setResumeOffers({{console, QStringLiteral("S")}});
         }},
    };
    for (const Case& c : cases) {
        c.write();
        c.write();
        EXPECT_EQ(heard[c.name], 1) << c.name;
    }
    EXPECT_EQ(model->projectPath(), "/p");
    EXPECT_EQ(model->zoomPercent(), 80);
    model->setNotice(std::nullopt);
    EXPECT_EQ(heard["notice"], 2);
}

TEST_F(AppModelTest, ASaveThatFailsNamesTheBoardInTheNotice) {
    auto model = makeModel();
    Workspace workspace = Workspace::create("Backend", temp.filePath("project"));
    // A file where the project's folder of boards belongs.
    writeBytes(store->directory(workspace.projectPath), "not a folder");
    model->scheduleSave(workspace);
    model->saver().flush();
    ASSERT_TRUE(model->notice().has_value());
    EXPECT_TRUE(model->notice()->startsWith("Couldn't save Backend: ")) << model->notice()->toStdString();
}

TEST(AppModelHelper, TheHelperIsFoundBesideTheExecutableThenInLibexec) {
    struct Case {
        const char* name;
        bool beside;
        bool installed;
        const char* expected;
    };
    const Case cases[] = {
        {"build tree", true, false, "bin/tq-hook"},
        {"both", true, true, "bin/tq-hook"},
        {"install tree", false, true, "libexec/mirvel/tq-hook"},
        {"neither", false, false, "libexec/mirvel/tq-hook"},
    };
    for (const Case& c : cases) {
        QTemporaryDir temp;
        QDir(temp.path()).mkpath("bin");
        if (c.beside) writeBytes(temp.filePath("bin/tq-hook"), "#!/bin/sh\n");
        if (c.installed) writeBytes(temp.filePath("libexec/mirvel/tq-hook"), "#!/bin/sh\n");
        EXPECT_EQ(AppModel::helperPath(temp.filePath("bin")), temp.filePath(c.expected)) << c.name;
    }
}

TEST(AppModelPractice, TheSandboxHoldsOnlyPathsBelowItFolderByFolder) {
    struct Case {
        const char* name;
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        {"the root itself", "/tmp/practice", true},
        {"a folder inside", "/tmp/practice/data", true},
        {"a trailing slash", "/tmp/practice/data/", true},
        {"a longer name beside it", "/tmp/practiceX/data", false},
        {"a parent", "/tmp", false},
        {"up and out", "/tmp/practice/../elsewhere", false},
        {"up and back in", "/tmp/practice/data/../more", true},
        {"empty", "", false},
    };
    const PracticeSandbox sandbox{QStringLiteral("/tmp/practice"), {}};
    for (const Case& c : cases) EXPECT_EQ(sandbox.contains(QString::fromUtf8(c.path)), c.inside) << c.name;
    EXPECT_FALSE((PracticeSandbox{QString(), {}}).contains("/tmp")) << "no root holds nothing";
}

TEST(AppModelPractice, APracticeModelKnowsItsSearchPathAtOnceAndStartsNoRelay) {
    QTemporaryDir temp;
    auto store = std::make_shared<WorkspaceStore>(temp.filePath("data"));
    AppModelSetup setup = setupIn(temp.filePath("home"));
    setup.practice = PracticeSandbox{temp.path(), {}};
    AppModel model(store, setup);
    EXPECT_TRUE(model.isPractice());
    EXPECT_EQ(model.searchPath(), temp.filePath("bin"));
    FakeBoard board;
    model.setBoard(&board);
    model.start();
    EXPECT_EQ(board.wirings, 1);
    EXPECT_EQ(model.relay(), nullptr);
    EXPECT_FALSE(model.searchPathLookupStarted());
    EXPECT_FALSE(QFileInfo::exists(store->claudeSettingsURL()));
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
    // Nothing to ask on the practice board.
    EXPECT_TRUE(model.confirm("Close?", "Close"));
}
