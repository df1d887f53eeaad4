#pragma once

// Projects opened on a model with real temporary folders, a board that records camera moves and keyboard hand-overs,
// and a confirmer that answers as told.

#include "AppModelFixture.h"

#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "CobaltineKit/Records/StoreCoder.h"

#include <QRegularExpression>

#include <array>

// A named namespace: the suite's fixture must be one class in every file of the program.
namespace projectstest {

// A board that records the camera moves and keyboard hand-overs the model asks of it.
class CameraBoard : public FakeBoard {
public:
    QSizeF viewport{1280, 800};
    QList<QRectF> frames;
    bool inWindow = true;
    bool terminalFocused = false;
    int boardFocuses = 0;
    QList<std::pair<double, QPointF>> cameras;

    QSizeF viewportSize() const override { return viewport; }
    double minMagnification() const override { return 0.1; }
    void setCamera(double zoomTo, const QPointF& center) override {
        cameras.append({zoomTo, center});
        zoom = zoomTo;
        centre = center;
        if (cameraChange) cameraChange();
    }
    QList<QRectF> shownCardFrames() const override { return frames; }
    bool isInWindow() const override { return inWindow; }
    bool terminalHasKeyboard() const override { return terminalFocused; }
    void focusBoard() override { ++boardFocuses; }
    int monitorRemovals = 0;
    void removeMonitors() override { ++monitorRemovals; }
};

// Real children, each launch recorded.
class RecordingSpawner : public PTYSpawning {
public:
    QList<LaunchSpec> launches;
    std::shared_ptr<PTYHandle> spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                     PTYExitHandler onExit) override {
        launches.append(spec);
        return m_real.spawn(spec, size, std::move(onOutput), std::move(onExit));
    }

private:
    RealPTYSpawner m_real;
};

inline ConsoleRecord consoleNamed(const QString& name, const QString& cwd, AgentKind agent = AgentKind::claude) {
    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = agent;
    record.name = name;
    record.frame = BoardRect::fromRect(QRectF(0, 0, 640, 420));
    record.cwd = cwd;
    record.createdAt = QDateTime::currentDateTimeUtc();
    return record;
}

inline Workspace workspaceNamed(const QString& name, const QString& project, const QDateTime& savedAt) {
    Workspace workspace = Workspace::create(name, project);
    workspace.savedAt = savedAt;
    return workspace;
}

class ProjectsTest : public AppModelTest {
protected:
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(QString());
    ThemeStore theme{defaults, [] { return true; }};
    QString project;
    std::unique_ptr<AppModel> model;
    CameraBoard* board = nullptr;
    QList<BoardSignal> boardSignals;
    QStringList questions;
    bool answer = true;
    // The parts of the model SetUp makes; a derived fixture fills them in its constructor.
    std::vector<ModelPartFactory> parts;

    void SetUp() override {
        AppModelTest::SetUp();
        project = temp.filePath("project");
        ASSERT_TRUE(QDir().mkpath(project));
        AppModelSetup setup = setupIn(temp.filePath("home"));
        setup.theme = &theme;
        setup.parts = parts;
        model = std::make_unique<AppModel>(store, setup);
        board = new CameraBoard;
        model->setBoard(board);
        model->wireBoardCallbacks();
        model->onSignal = [this](const BoardSignal& signal) { boardSignals.append(signal); };
        model->setConfirmer([this](const QString& message, const QString& button) {
            questions << message + " / " + button;
            return answer;
        });
        // Opening waits for the login shell's search path; the tests give one at once.
        model->adoptSearchPath(QStringLiteral("/usr/bin:/bin"));
    }

    void TearDown() override {
        model.reset();
        delete board;
    }

    // Writes a board file as a copy would be: any name, the record's own `savedAt`.
    void writeWorkspace(const Workspace& workspace, const QString& fileName) {
        const QString folder = store->directory(workspace.projectPath);
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto bytes = storeEncoder().encode(workspace);
        ASSERT_TRUE(bytes.ok());
        writeBytes(QDir(folder).filePath(fileName), bytes.value());
    }

    QStringList filesOf(const QString& projectPath) const {
        return QDir(store->directory(projectPath)).entryList(QDir::Files, QDir::Name);
    }

    int signalsOf(BoardSignal::Kind kind) const {
        return int(std::count_if(boardSignals.begin(), boardSignals.end(),
                                 [kind](const BoardSignal& signal) { return signal.kind() == kind; }));
    }

    // A console running a fake agent, mounted by hand in a workspace.
    std::shared_ptr<ConsoleController> runConsole(testsupport::FakeAgentFolder& world, const QUuid& workspaceId) {
        auto controller = std::make_shared<ConsoleController>(
            world.record(AgentKind::claude), world.environment(), model->spawner(),
            std::make_shared<testsupport::RecordingOutput>(), model->matcher(), model->consoleSlots().retiring());
        model->consoleSlots()[controller->record().id] = ConsoleSlot{controller, {}, {}, workspaceId};
        controller->start(ConsoleController::StartMode::fresh);
        return controller;
    }
};

}  // namespace projectstest

using namespace projectstest;
