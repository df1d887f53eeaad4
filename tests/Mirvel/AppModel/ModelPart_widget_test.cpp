// The model's parts: made in the order of their factories, found by type, and told of the project's life in that
// order at the points where the fleet follows it: opening, another board shown, a tab closed, the camera taken by
// the user, a console's finished turn and the project closed.

#include "ProjectsFixture.h"

namespace {

class ModelPartsTest : public ProjectsTest {
protected:
    // The factories keep this same list, so parts made later by SetUp, or by a second model in a
    // test, write where the test reads. It is initialised before the constructor body, which hands
    // it to the factories.
    const std::shared_ptr<QStringList> told = std::make_shared<QStringList>();

    // SetUp copies `parts` into the model's setup, so they must be filled here, before it runs.
    // The empty factory in the middle must be passed over: the tests expect tellings from "first"
    // and "second" alone, in that order.
    ModelPartsTest() {
        parts = {RecordingPart::factory(QStringLiteral("first"), told), nullptr,
                 RecordingPart::factory(QStringLiteral("second"), told)};
    }

    // What both parts were told during `act`, in order.
    QStringList tellingOf(const std::function<void()>& act) {
        // Drops what earlier steps told, so that the answer holds only what `act` caused.
        told->clear();
        act();
        return *told;
    }
    // One hook reaches both parts before the next hook is told: both("projectClosed") is "first
    // projectClosed", then "second projectClosed".
    static QStringList both(const QString& hook) { return {"first " + hook, "second " + hook}; }
};

// A part of a type no factory made.
class UnlistedPart : public ModelPart {};

}  // namespace

TEST_F(ModelPartsTest, PartsAreMadeInTheOrderOfTheirFactoriesAndFoundByType) {
    ASSERT_NE(model->part<RecordingPart>(), nullptr);
    EXPECT_EQ(model->part<UnlistedPart>(), nullptr);
    told->clear();
    model->part<RecordingPart>()->projectOpened();
    EXPECT_EQ(*told, QStringList{"first projectOpened"}) << "the first listed is found";
}

TEST_F(ModelPartsTest, PartsAreToldOfTheProjectsLifeInTheirOrder) {
    model->openProject(project);
    ASSERT_EQ(model->workspaces().size(), 1);
    const QUuid first = model->workspaces().first().id;
    // Set by the first case and read after the loop.
    QUuid second;
    struct Case {
        const char* name;
        std::function<void()> act;
        QStringList expected;
    };
    // The rows share one model and depend on their order: the first board is closed only once a
    // second exists, and the project is closed before it is opened again. That last row expects
    // six entries, three hooks told to two parts each.
    const Case cases[] = {
        {"another board",
         [&] {
             model->newWorkspace();
             second = model->activeWorkspaceId().value();
         },
         both("workspaceShown")},
        {"a pan", [&] { board->gesture(BoardGesture::pan); }, both("cameraTakenByUser")},
        {"Fit All", [&] { model->fitAll(); }, both("cameraTakenByUser")},
        {"Actual Size", [&] { model->cameraTakenByUser(); }, both("cameraTakenByUser")},
        {"a tab closed", [&] { model->closeWorkspace(first); }, both("workspaceClosed " + first.toString())},
        {"the project closed", [&] { EXPECT_TRUE(model->closeProject()); }, both("projectClosed")},
        {"opened again", [&] { model->openProject(project); },
         both("workspaceShown") + both("projectOpened") + both("workspaceShown")},
    };
    for (const Case& c : cases) EXPECT_EQ(tellingOf(c.act), c.expected) << c.name;
    // The board closed before the project was closed does not come back; the one added in the
    // first row now leads the list.
    EXPECT_EQ(model->workspaces().first().id, second);
}

TEST_F(ModelPartsTest, AFinishedTurnIsToldWithTheStateItEndedFrom) {
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    // The script only sleeps, so the working and ready states come from the hooks sent below.
    world.writeAgent("claude", "exec sleep 30\n");
    AppModelSetup setup = setupIn(temp.filePath("home"));
    setup.environment->insert("TQ_CLAUDE_BIN", world.path("bin/claude"));
    setup.theme = &theme;
    setup.parts = parts;
    // The agent's path must be in the environment before the model is built, so a new model
    // replaces the one from SetUp. It uses the same factories and so the same list.
    model = std::make_unique<AppModel>(store, setup);
    model->adoptSearchPath(QStringLiteral("/usr/bin:/bin"));
    model->openProject(project);
    const ConsoleRecord record = consoleNamed(QStringLiteral("Zarnel"), project);
    const QUuid workspaceId = model->workspaces().first().id;
    ConsoleSlot* slot = model->mount(record, workspaceId);
    ASSERT_NE(slot, nullptr);
    const std::shared_ptr<ConsoleController> controller = slot->controller;
    controller->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(pumpUntil([&] { return controller->isRunning(); }));

    // Opening the project has already told the parts something; only the turn counts from here.
    told->clear();
    model->receiveHook(HookMessage{record.id, QStringLiteral("claude"), hookEvent("UserPromptSubmit")});
    // The working state must be reached before "Stop" is sent, because the expected telling names
    // the state the turn ended from as well as the new one.
    ASSERT_TRUE(pumpUntil([&] { return controller->status().state == ConsoleState::working; }));
    EXPECT_TRUE(told->isEmpty()) << "a turn that starts is no news";
    model->receiveHook(HookMessage{record.id, QStringLiteral("claude"), hookEvent("Stop")});
    ASSERT_TRUE(pumpUntil([&] { return !told->isEmpty(); }));
    EXPECT_EQ(*told, both("consoleFinished " + record.id.toString() + " working ready"));
    // Ends the child, which would otherwise sleep on for its 30 seconds.
    controller->stop();
}
