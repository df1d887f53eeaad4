/*
 * Drives AppModel's workspace tabs, camera fitting, board focus and practice board by direct
 * calls, then reads the outcome from the model's lists, the stored files and the counters on a
 * fake board. The tests share the fixture's `model`, `board` and `store`; `answer` is the reply to
 * a question and `questions` collects the texts asked. They open `project` first, because the tabs
 * come from it. Saves are delayed, so what is on disk depends on a flush, either explicit or made
 * by a tab switch. The practice test runs a second AppModel beside the fixture's and checks that
 * the first keeps its state.
 */
#include "ProjectsFixture.h"

// ---- Tabs

TEST(AppModelWorkspaceNames, TheNewTabFollowsTheLargestNumber) {
    struct Case {
        const char* name;
        QStringList tabs;
        const char* expected;
    };
    // A tab counts when the text left after taking out "Workspace " is a whole number: "12" and
    // "Workspace +4" count, while a second space or a trailing letter spoils it.
    // 9223372036854775807 is the largest signed 64-bit value, so adding one would overflow; that
    // tab is passed over and the 2 beside it gives 3. The 20-digit number does not fit in 64 bits,
    // counts as no number, and numbering starts at 1.
    const Case cases[] = {
        {"none", {}, "Workspace 1"},
        {"a gap is not filled", {"Workspace 1", "Workspace 3"}, "Workspace 4"},
        {"a name without a number", {"Workspace 2", "Notes"}, "Workspace 3"},
        {"a leading zero", {"Workspace 07"}, "Workspace 8"},
        {"twice before the number", {"Workspace Workspace 5"}, "Workspace 6"},
        {"a letter after the number", {"Workspace 5a"}, "Workspace 1"},
        {"a bare number", {"12"}, "Workspace 13"},
        {"a sign", {"Workspace +4"}, "Workspace 5"},
        {"the largest number cannot be followed", {"Workspace 9223372036854775807", "Workspace 2"}, "Workspace 3"},
        {"beyond 64 bits", {"Workspace 99999999999999999999"}, "Workspace 1"},
        {"spaces around the number", {"Workspace  3"}, "Workspace 1"},
    };
    for (const Case& c : cases) {
        QList<Workspace> workspaces;
        for (const QString& tab : c.tabs) workspaces << Workspace::create(tab, "/p");
        EXPECT_EQ(AppModel::nextWorkspaceName(workspaces), c.expected) << c.name;
    }
}

TEST_F(ProjectsTest, TabsAreAddedClosedAndRenamedByTheirRules) {
    model->openProject(project);
    const QUuid first = model->workspaces().first().id;
    // Gives the first tab a known name, so that the next free name must be "Workspace 2".
    model->renameWorkspace(first, "Workspace 1");
    model->newWorkspace();
    ASSERT_EQ(model->workspaces().size(), 2);
    const QUuid second = model->workspaces()[1].id;
    EXPECT_EQ(model->workspaces()[1].name, "Workspace 2");
    EXPECT_EQ(model->activeWorkspaceId(), second);
    EXPECT_EQ(filesOf(project).size(), 1) << "the new tab is written when the switch flushes";

    // Renaming trims; blanks and the same name change nothing.
    model->renameWorkspace(second, "  x \n");
    EXPECT_EQ(model->workspaces()[1].name, "x");
    model->project().saver().flush();
    // One workspace is loaded although two tabs are open: the renamed second tab has a file, while
    // the first has had nothing written yet.
    EXPECT_EQ(store->load(project).workspaces.size(), 1);
    // The flush above emptied the saver, so a pending count of 0 afterwards shows that a blank
    // name, the present name and an unknown id each scheduled no save.
    model->renameWorkspace(second, "   ");
    model->renameWorkspace(second, "x");
    model->renameWorkspace(QUuid::createUuid(), "y");
    EXPECT_EQ(model->project().saver().pendingCount(), 0u);
    EXPECT_EQ(model->workspaces()[1].name, "x");

    // A tab with running consoles asks first, with its name.
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    // With exec the sleep replaces the shell, so the console's own process stays alive long enough
    // for both attempts to close the tab.
    world.writeAgent("claude", "exec sleep 30\n");
    auto running = runConsole(world, second);
    ASSERT_TRUE(pumpUntil([&] { return running->isRunning(); }));
    model->renameWorkspace(second, "Workspace 2");
    answer = false;
    model->closeWorkspace(second);
    EXPECT_EQ(questions, QStringList{"1 console running in Workspace 2. Close it? / Close"});
    EXPECT_EQ(model->workspaces().size(), 2);
    EXPECT_TRUE(running->isRunning());

    answer = true;
    model->closeWorkspace(second);
    EXPECT_EQ(model->workspaces().size(), 1);
    EXPECT_TRUE(model->consoleSlots().empty());
    EXPECT_EQ(model->activeWorkspaceId(), first) << "closing the shown tab shows the first one";
    // Files are named after the workspace id in upper case, while QUuid::toString gives lower
    // case, hence the conversion.
    EXPECT_TRUE(filesOf(project).isEmpty() ||
                !filesOf(project).contains(second.toString(QUuid::WithoutBraces).toUpper() + ".json"));

    // Closing the last tab leaves an active, empty "Workspace 1".
    model->closeWorkspace(first);
    ASSERT_EQ(model->workspaces().size(), 1);
    EXPECT_NE(model->workspaces().first().id, first);
    EXPECT_EQ(model->workspaces().first().name, "Workspace 1");
    EXPECT_EQ(model->activeWorkspaceId(), model->workspaces().first().id);
    EXPECT_FALSE(filesOf(project).contains(first.toString(QUuid::WithoutBraces).toUpper() + ".json"));
    // Still the two questions about the tab with the running console: closing the empty last tab
    // asked nothing.
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(ProjectsTest, ClosingAnInactiveTabKeepsTheShownOne) {
    model->openProject(project);
    const QUuid first = model->workspaces().first().id;
    model->newWorkspace();
    const QUuid second = model->activeWorkspaceId().value();
    model->closeWorkspace(first);
    EXPECT_EQ(model->activeWorkspaceId(), second);
    ASSERT_EQ(model->workspaces().size(), 1);
    // An id that belongs to no tab closes nothing and asks nothing.
    model->closeWorkspace(QUuid::createUuid());
    EXPECT_EQ(model->workspaces().size(), 1);
    EXPECT_TRUE(questions.isEmpty());
}

// ---- Fit All and focus

TEST_F(ProjectsTest, FitAllCentresTheOriginWithoutCardsAndZoomsNoFurtherThanOneAndAHalf) {
    model->openProject(project);
    // Opening the project may already have moved the camera and sent signals; clearing both makes
    // the counts below come from fitAll alone.
    boardSignals.clear();
    board->cameras.clear();
    model->fitAll();
    ASSERT_EQ(board->cameras.size(), 1);
    EXPECT_EQ(board->cameras.last(), (std::pair<double, QPointF>{1.0, QPointF(0, 0)}));
    EXPECT_EQ(signalsOf(BoardSignal::Kind::fitAll), 1);
    EXPECT_EQ(model->zoomPercent(), 100);

    // A card this small would fit at a larger zoom, so the upper limit of 1.5 decides and the
    // percentage reads 150.
    board->frames = {QRectF(100, 100, 200, 120)};
    model->fitAll();
    EXPECT_DOUBLE_EQ(board->cameras.last().first, 1.5);
    EXPECT_EQ(model->zoomPercent(), 150);
    EXPECT_EQ(signalsOf(BoardSignal::Kind::fitAll), 2);

    // Together the cards reach from -19000 to 18640 across, which is 37640 wide and still takes
    // 3764 at zoom 0.1. The lower limit therefore decides the zoom, and the centre is compared
    // with a direct call to BoardCamera::fitAll using the same limits.
    board->frames = {QRectF(-19000, -19000, 640, 420), QRectF(18000, 18000, 640, 420)};
    model->fitAll();
    const auto expected = BoardCamera::fitAll(board->frames, board->viewport, ChromeInsets::mainWindow(), 60, 0.1, 1.5);
    ASSERT_TRUE(expected);
    EXPECT_DOUBLE_EQ(board->cameras.last().first, 0.1) << "stops at the minimum zoom";
    EXPECT_EQ(board->cameras.last().second, expected->center);
}

TEST_F(ProjectsTest, TheBoardTakesTheKeyboardOnceInAWindowUnlessATerminalHasIt) {
    model->openProject(project);
    EXPECT_GE(board->boardFocuses, 1) << "in a window: at once";

    struct Case {
        const char* name;
        bool terminalTakesIt;
        int expected;
    };
    const Case cases[] = {{"the board takes it", false, 1}, {"a terminal got it first", true, 0}};
    for (const Case& c : cases) {
        board->boardFocuses = 0;
        board->inWindow = false;
        board->terminalFocused = false;
        model->restoreBoardFocus();
        pumpFor(100ms);
        EXPECT_EQ(board->boardFocuses, 0) << c.name;
        // Both flags change before events are pumped again, so the waiting task's next check sees
        // them together.
        board->terminalFocused = c.terminalTakesIt;
        board->inWindow = true;
        EXPECT_TRUE(pumpUntil([&] { return board->boardFocuses == c.expected; }, 1s)) << c.name;
        // With an expected count of 0 the wait above succeeds at once, so this pause is what shows
        // that no focus follows. With 1 it shows that the board is not focused a second time.
        pumpFor(100ms);
        EXPECT_EQ(board->boardFocuses, c.expected) << c.name;
    }

    // Closing the project ends a waiting task at its next check.
    board->boardFocuses = 0;
    board->inWindow = false;
    model->restoreBoardFocus();
    ASSERT_TRUE(model->closeProject());
    // The window arrives only after the project is closed; a task still waiting would now find its
    // condition met and raise the count.
    board->inWindow = true;
    pumpFor(200ms);
    EXPECT_EQ(board->boardFocuses, 0);
}

// ---- The practice board

TEST_F(ProjectsTest, ThePracticeBoardOpensOnItsSandboxWithThreeConsolesAndEndingLeavesTheProjectAsItWas) {
    model->openProject(project);
    const QList<Workspace> before = model->workspaces();
    EXPECT_EQ(model->openPracticeBoard(), std::nullopt) << "only the practice board's model has one";

    testsupport::FakeAgentFolder sandbox;
    ASSERT_TRUE(sandbox.isValid());
    sandbox.writeAgent("claude", "exec sleep 30\n");
    sandbox.writeAgent("codex", "exec sleep 30\n");
    auto spawner = std::make_shared<RecordingSpawner>();
    CameraBoard practiceBoard;
    AppModelSetup setup = setupIn(temp.filePath("home"));
    setup.theme = &theme;
    // This field separates the practice model from the fixture's, whose openPracticeBoard()
    // returned nullopt above. Its store lies in the sandbox as well, so its saves stay away from
    // the user's data.
    setup.practice = PracticeSandbox{sandbox.root(), sandbox.environment()};
    setup.spawner = spawner;
    AppModel practice(std::make_shared<WorkspaceStore>(sandbox.path("data")), setup);
    practice.setBoard(&practiceBoard);
    practice.start();

    const std::optional<PracticeRoles> roles = practice.openPracticeBoard();
    ASSERT_TRUE(roles);
    EXPECT_EQ(practice.projectPath(), sandbox.path("project"));
    ASSERT_EQ(practice.consoleSlots().size(), 3u);
    struct Case {
        const char* name;
        QUuid id;
        AgentKind agent;
    };
    const Case cases[] = {{"practice-claude", roles->claude, AgentKind::claude},
                          {"practice-codex", roles->codex, AgentKind::codex},
                          {"practice-zsh", roles->zsh, AgentKind::zsh}};
    for (const Case& c : cases) {
        ASSERT_EQ(practice.consoleSlots().count(c.id), 1u) << c.name;
        const ConsoleRecord& record = practice.consoleSlots().at(c.id).controller->record();
        EXPECT_EQ(record.name, c.name) << c.name;
        EXPECT_EQ(record.agent, c.agent) << c.name;
        EXPECT_EQ(record.cwd, sandbox.path("project")) << c.name;
    }
    // Scripts were written for claude and codex only, yet three launches are counted: the zsh
    // console goes through the spawner too.
    ASSERT_EQ(spawner->launches.size(), 3) << "every child comes from the injected spawner";
    for (const LaunchSpec& launch : spawner->launches) EXPECT_EQ(launch.cwd, sandbox.path("project"));
    EXPECT_GE(practiceBoard.boardFocuses, 1);

    practice.endPractice();
    EXPECT_EQ(practice.projectPath(), std::nullopt);
    EXPECT_TRUE(practice.consoleSlots().empty());
    EXPECT_EQ(practiceBoard.monitorRemovals, 1);
    // The user's own project is as it was.
    EXPECT_EQ(model->projectPath(), project);
    // Compares the workspaces with the copy taken before the practice board opened, not just their
    // number.
    EXPECT_EQ(model->workspaces(), before);
    EXPECT_TRUE(questions.isEmpty());
}
