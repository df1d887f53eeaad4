// Live consoles in the whole application: Ctrl+Shift+N makes a focused card with a running child on real
// pseudo-terminals, hook frames sent through the real tq-hook move its pill, and typing reaches the child.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "Mirvel/Shell/MainMenus.h"

#include <QAction>
#include <QApplication>
#include <QTest>

using namespace liveconsoles;

// Input goes in at the outer edge of the application, as a key press, a hook frame sent through
// the helper program or terminal bytes, and the effect is read from the model, the card and the
// child. A console's child is awaited through the environment it records before hooks are sent to
// it. Since frames and saves arrive on their own time, such checks pump events until a condition
// holds, while the effects of direct calls are checked at once. The last test builds the
// application by hand to begin without a project.
TEST_F(LiveConsoleTest, CtrlShiftNMakesAFocusedCardWhoseChildKnowsItsConsoleAndSocket) {
    ASSERT_NO_FATAL_FAILURE(launch());
    MainWindow& window = app->mainWindow();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // Shortcuts work only in the active window, so the key press below would be lost without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    BoardScrollView* view = app->boardController().scrollView();
    // Measured before the spawn, so the card is judged against the view the user had when pressing
    // the keys.
    const QRectF visible = view->visibleRect();
    const QRectF usable = BoardCamera::usableRect(visible, ChromeInsets::mainWindow(), view->magnification());
    std::vector<BoardSignal> signals;
    model().onSignal = [&](const BoardSignal& signal) { signals.push_back(signal); };

    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(model().consoleSlots().size(), 1u);
    const QUuid id = model().consoleSlots().begin()->first;
    ConsoleCardView* view0 = card(id);
    ASSERT_NE(view0, nullptr);
    EXPECT_EQ(view0->name(), QStringLiteral("Zarnel"));
    const ConsoleRecord* record = stored(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name, QStringLiteral("Zarnel"));
    EXPECT_EQ(record->colorDot, QStringLiteral("#e8a33c"));
    EXPECT_EQ(record->agent, AgentKind::claude);
    EXPECT_EQ(record->cwd, project);
    EXPECT_FALSE(record->claudeAccountId.has_value());
    const QRectF frame = view0->boardFrame();
    EXPECT_EQ(frame.size(), QSizeF(640, 420));
    EXPECT_EQ(frame, record->frame.rect());
    // New cards start on a grid of 20 points, so nothing is left over when dividing by it.
    EXPECT_EQ(std::fmod(frame.x(), 20.0), 0.0) << frame.x();
    EXPECT_EQ(std::fmod(frame.y(), 20.0), 0.0) << frame.y();
    // Only the top left corner has to lie clear of the chrome; a card of 640 by 420 may reach past
    // a small window.
    EXPECT_TRUE(usable.contains(frame.topLeft())) << "usable " << usable.x() << "," << usable.y();
    EXPECT_LT(QLineF(frame.center(), visible.center()).length(), 400);
    EXPECT_EQ(view0->scene(), view->canvas());
    EXPECT_EQ(app->boardController().selectedCard(), view0);
    EXPECT_EQ(app->boardController().focusedCard(), view0);
    ASSERT_FALSE(signals.empty());
    EXPECT_EQ(signals.back(), (BoardSignal{BoardSignal::Spawned{id, AgentKind::claude, 1}}));

    // The child runs with the console's identity (upper case) and the relay's socket.
    const QMap<QString, QString> env = childEnvironment(id);
    EXPECT_EQ(env.value(QStringLiteral("COBALTINE_CONSOLE_ID")), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(env.value(QStringLiteral("COBALTINE_SOCKET")), model().store()->socketURL());
    EXPECT_TRUE(slot(id).controller->isRunning());
    EXPECT_EQ(model().liveCount(), 1);

    // The workspace file holds it once the saver's quiet time has passed.
    WorkspaceStore reader(data);
    // A separate store reads the file itself, so the check can't be met by what the running model
    // holds in memory.
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto loaded = reader.load(project).workspaces;
            return loaded.size() == 1 && loaded.first().consoles.size() == 1 &&
                   loaded.first().consoles.first().id == id;
        },
        3s));
}

TEST_F(LiveConsoleTest, HookFramesThroughTqHookMoveThePill) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::optional<QUuid> id = app->newClaudeConsole();
    ASSERT_TRUE(id.has_value());
    ASSERT_FALSE(childEnvironment(*id).isEmpty());
    EXPECT_EQ(pill(*id), QStringLiteral("READY"));

    struct Case {
        const char* name;
        std::string payload;
        const char* pill;
        const char* tooltip;
    };
    // The rows run in order on one console, each starting from the state the last one left. "Stop"
    // expects READY, which is also how a console begins, so it proves something only after NEEDS
    // YOU.
    const Case cases[] = {
        {"prompt submitted", R"({"hook_event_name":"UserPromptSubmit","session_id":"s-1"})", "WORKING", ""},
        {"permission prompt",
         R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":"Claude needs your permission to use Bash"})",
         "NEEDS YOU", "Claude needs your permission to use Bash"},
        {"stop", R"({"hook_event_name":"Stop"})", "READY", ""},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(sendHook(*id, c.payload)) << c.name;
        EXPECT_TRUE(pumpUntil([&] { return pill(*id) == QLatin1String(c.pill); }, 5s))
            << c.name << " " << pill(*id).toStdString();
        const QString tooltip = card(*id)->titleBar()->pill()->toolTip();
        // A row without a tool tip asks for an empty one, which shows that the permission message
        // goes away again once the agent stops.
        EXPECT_TRUE(*c.tooltip ? tooltip.contains(QLatin1String(c.tooltip)) : tooltip.isEmpty())
            << c.name << " " << tooltip.toStdString();
    }
    EXPECT_EQ(stored(*id)->lastState, ConsoleState::ready);

    // A frame for a console nobody knows changes nothing; one for this console still arrives after it.
    const QList<ConsoleRecord> before = model().workspaces().first().consoles;
    ASSERT_NO_FATAL_FAILURE(sendHook(QUuid::createUuid(), R"({"hook_event_name":"UserPromptSubmit"})"));
    // This frame serves as a marker: when its WORKING shows, the stray frame sent before it has
    // had its chance to do harm.
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, R"({"hook_event_name":"UserPromptSubmit"})"));
    EXPECT_TRUE(pumpUntil([&] { return pill(*id) == QLatin1String("WORKING"); }, 5s));
    EXPECT_EQ(model().consoleSlots().size(), 1u);
    QList<ConsoleRecord> after = model().workspaces().first().consoles;
    ASSERT_EQ(after.size(), 1);
    // The known frame may change the state and the session, so these two are levelled out before
    // the records are compared; anything else that differs fails the test.
    after.first().lastState = before.first().lastState;
    after.first().sessionId = before.first().sessionId;
    EXPECT_EQ(after, before);
}

TEST_F(LiveConsoleTest, TypingWithACarriageReturnIsSubmittedOnceAndALineFeedIsNot) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::optional<QUuid> id = app->newClaudeConsole();
    ASSERT_TRUE(id.has_value());
    int submitted = 0;
    model().onSignal = [&](const BoardSignal& signal) { submitted += signal.kind() == BoardSignal::Kind::submitted; };
    TerminalHost* host = slot(*id).host.data();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->onInput);

    // The bytes go straight to the host's callback, so each call stands for one piece of input as
    // the terminal would pass it on.
    host->onInput("ab\r");
    EXPECT_EQ(submitted, 1);
    host->onInput("\n");
    EXPECT_EQ(submitted, 1);
    host->onInput("x\r\ry\r");
    // Three carriage returns in one piece raise the count by one, from 1 to 2, not by three.
    EXPECT_EQ(submitted, 2);
}

TEST_F(LiveConsoleTest, NewClaudeConsoleIsEnabledOnlyWhileAProjectIsOpen) {
    AppModel::Setup setup;
    setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
    app =
        std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(data), theme, environment(), std::move(setup));
    // Ending the application is replaced by a count, so a quit can't take the test process with
    // it.
    app->delegate().terminate = [this] { ++ended; };
    QAction* action = app->menus().newClaudeConsoleAction();
    EXPECT_EQ(action->text(), QStringLiteral("New Claude Console"));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_FALSE(action->isEnabled());
    // Qt ignores a trigger on a disabled action, so no console may appear.
    action->trigger();
    EXPECT_TRUE(model().consoleSlots().empty());

    Workspace board = Workspace::create(QStringLiteral("Main"), project);
    model().project().setWorkspaces({board});
    model().project().setActiveWorkspaceId(board.id);
    // The path is set last, when the board it belongs to is already there and active.
    model().project().setProjectPath(project);
    EXPECT_TRUE(action->isEnabled());
    // Boards and active id stay as they are; taking the path away is enough to disable the action.
    model().project().setProjectPath(std::nullopt);
    EXPECT_FALSE(action->isEnabled());
}
