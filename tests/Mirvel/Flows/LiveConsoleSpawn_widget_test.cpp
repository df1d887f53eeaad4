// Spawning, mounting and removing consoles: colours, sizes, boards not shown, accounts, removal and the
// environment every console gets.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Agents/TranscriptLocator.h"
#include "Mirvel/AppModel/ConsoleColors.h"

#include <csignal>

using namespace liveconsoles;

// Consoles are spawned, mounted and removed through the model, and the results are read where a
// console lives: its stored record, its slot with the controller, and its card on the board. A
// spawn fills these places in one call and starts the child, while mounting builds slot and card
// for a record that already exists and starts nothing. Removal clears them at once, but the card
// object, the child process and the saved file follow later and have to be waited for. The
// environment test reads what the model hands to consoles, and the colour test needs no
// application at all.
TEST_F(LiveConsoleTest, ColoursFollowTheBoardsCountAndTheNinthStartsOver) {
    ASSERT_NO_FATAL_FAILURE(launch());
    QStringList dots;
    // The colour is picked by the number of consoles before the spawn. Counts 0 to 7 give the
    // eight dots in turn, and count 8 wraps round to the first.
    for (int i = 0; i < 9; ++i) {
        const std::optional<QUuid> id = model().spawnConsole(AgentKind::codex);
        ASSERT_TRUE(id.has_value()) << i;
        dots << stored(*id)->colorDot;
    }
    EXPECT_EQ(dots, (QStringList{"#e8a33c", "#e85d75", "#4cc38a", "#5b9cf6", "#a3cf4a", "#3fc7c7", "#f07c4c", "#c9c9c9",
                                 "#e8a33c"}));
    // After a removal the next one takes the colour of the new count, so colours repeat.
    model().removeConsole(model().workspaces().first().consoles.at(2).id);
    // The list has closed up after the first removal, so index 2 now names what was the fourth
    // console. Nine less two leaves seven, and the next spawn takes the dot at index 7.
    model().removeConsole(model().workspaces().first().consoles.at(2).id);
    const std::optional<QUuid> next = model().spawnConsole(AgentKind::codex);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(stored(*next)->colorDot, QStringLiteral("#c9c9c9"));
    // Every card sits clear of the others.
    const QList<ConsoleRecord> consoles = model().workspaces().first().consoles;
    // Starting at i + 1 compares each pair once and no card with itself. Frames that merely share
    // an edge do not intersect.
    for (qsizetype i = 0; i < consoles.size(); ++i)
        for (qsizetype j = i + 1; j < consoles.size(); ++j)
            EXPECT_FALSE(consoles[i].frame.rect().intersects(consoles[j].frame.rect())) << i << " " << j;
}

TEST_F(LiveConsoleTest, NewCardsTakeTheSizeOfTheCardSizePreference) {
    ASSERT_NO_FATAL_FAILURE(launch());
    struct Case {
        const char* name;
        CardSizePreset preset;
        QSizeF size;
    };
    const Case cases[] = {
        {"small", CardSizePreset::small, {480, 320}},
        {"medium", CardSizePreset::medium, {640, 420}},
        {"large", CardSizePreset::large, {840, 540}},
    };
    for (const Case& c : cases) {
        // The preference is changed while the application runs, so this also shows that the size
        // is read at each spawn and not kept from the launch.
        theme.update([&](MirvelPreferences& prefs) { prefs.board.cardSize = c.preset; });
        const std::optional<QUuid> id = model().spawnConsole(AgentKind::codex);
        ASSERT_TRUE(id.has_value()) << c.name;
        EXPECT_EQ(stored(*id)->frame.rect().size(), c.size) << c.name;
        // The card has a frame of its own beside the record's, so both are compared with the
        // preset.
        EXPECT_EQ(card(*id)->boardFrame().size(), c.size) << c.name;
    }
}

TEST_F(LiveConsoleTest, AConsoleSpawnedOnABoardNotShownStaysOffTheCanvasAndTakesNoFocus) {
    ASSERT_NO_FATAL_FAILURE(launch(2));
    const std::optional<QUuid> shown = model().spawnConsole(AgentKind::codex);
    ASSERT_TRUE(shown.has_value());
    BoardController& board = app->boardController();
    // The first console sets up a selection that the second spawn must leave alone; without it the
    // later check would prove nothing.
    ASSERT_EQ(board.selectedCard(), card(*shown));

    const QRectF near(3000, 2000, 640, 420);
    const std::optional<QUuid> hidden = model().spawnConsole(AgentKind::codex, std::nullopt, workspaceId(1), near);
    ASSERT_TRUE(hidden.has_value());
    ConsoleCardView* view = card(*hidden);
    ASSERT_NE(view, nullptr);
    // The card exists and the board controller knows it, but it belongs to no scene until its
    // board is shown.
    EXPECT_EQ(view->scene(), nullptr);
    EXPECT_TRUE(board.cards().contains(view));
    EXPECT_EQ(board.selectedCard(), card(*shown));
    EXPECT_EQ(slot(*hidden).workspaceId, workspaceId(1));
    EXPECT_EQ(model().workspaces().at(1).consoles.size(), 1);
    EXPECT_EQ(model().workspaces().at(0).consoles.size(), 1);
    // The centres are compared with some room, as the spawn may shift the wanted frame a little. A
    // shift of 20 both ways is about 28 and passes.
    EXPECT_LT(QLineF(stored(*hidden)->frame.rect().center(), near.center()).length(), 40);
    EXPECT_TRUE(slot(*hidden).controller->isRunning());

    // No project, an unknown board: nothing is made.
    EXPECT_FALSE(model().spawnConsole(AgentKind::codex, std::nullopt, QUuid::createUuid()).has_value());
    // Closing the project comes last, since from here on a spawn fails for that reason alone,
    // whatever else it is given.
    model().project().setProjectPath(std::nullopt);
    EXPECT_FALSE(model().spawnConsole(AgentKind::codex).has_value());
    // Two refused spawns later the slots are still the two made above, so a refusal leaves nothing
    // half built.
    EXPECT_EQ(model().consoleSlots().size(), 2u);
}

TEST_F(LiveConsoleTest, OnlyClaudeConsolesCarryAnAccount) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid account = QUuid::createUuid();
    struct Case {
        const char* name;
        AgentKind agent;
        ClaudeAccountSelection choice;
        std::optional<QUuid> expected;
    };
    const Case cases[] = {
        {"claude, default", AgentKind::claude, ClaudeAccountSelection::defaultAccount(), std::nullopt},
        // No account store knows it: the console finds that out as it starts and runs on the user's own sign-in.
        {"claude, unknown account", AgentKind::claude, ClaudeAccountSelection::specific(account), std::nullopt},
        {"codex, given", AgentKind::codex, ClaudeAccountSelection::specific(account), std::nullopt},
        {"shell, given", AgentKind::zsh, ClaudeAccountSelection::specific(account), std::nullopt},
    };
    // The stored record is what counts here, not the choice passed in: the four rows end with no
    // account on the record, whether none was chosen, the account is unknown, or the agent is not
    // Claude.
    for (const Case& c : cases) {
        const std::optional<QUuid> id =
            model().spawnConsole(c.agent, std::nullopt, std::nullopt, std::nullopt, c.choice);
        ASSERT_TRUE(id.has_value()) << c.name;
        EXPECT_EQ(stored(*id)->claudeAccountId, c.expected) << c.name;
    }
}

TEST_F(LiveConsoleTest, RemovingAConsoleStopsItsChildAndTakesItsCardAndRecordAway) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::optional<QUuid> id = app->newClaudeConsole();
    ASSERT_TRUE(id.has_value());
    ASSERT_FALSE(childEnvironment(*id).isEmpty());
    // Taken before the removal, because the slot and its controller can't be asked afterwards.
    const std::optional<int> pid = slot(*id).controller->pid();
    ASSERT_TRUE(pid.has_value());
    // The guarded pointer turns null when the card is destroyed, which tells a deleted card from
    // one merely taken off the board.
    QPointer<QObject> view(card(*id));
    EXPECT_EQ(model().liveCount(), 1);

    model().removeConsole(*id);
    EXPECT_EQ(model().consoleSlots().count(*id), 0u);
    EXPECT_EQ(stored(*id), nullptr);
    EXPECT_TRUE(app->boardController().cards().isEmpty());
    EXPECT_EQ(model().liveCount(), 0);
    EXPECT_TRUE(pumpUntil([&] { return view.isNull(); }));
    // Signal 0 only probes. It still succeeds for a child that has exited but has not been reaped,
    // so this waits for the reaping as well.
    EXPECT_TRUE(pumpUntil([&] { return ::kill(*pid, 0) != 0; }, 10s)) << "the child ends";
    // A second store on the same folder sees only what has reached the disk. The board itself must
    // still be there, so a load that finds nothing does not pass for a removal.
    WorkspaceStore reader(data);
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto loaded = reader.load(project).workspaces;
            return loaded.size() == 1 && loaded.first().consoles.isEmpty();
        },
        3s));
    // An id without a slot is ignored.
    model().removeConsole(*id);
}

TEST_F(LiveConsoleTest, TheConsoleEnvironmentFollowsTheModelsSwitches) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ConsoleEnvironment env = model().consoleEnvironment();
    EXPECT_EQ(env.socketPath, model().store()->socketURL());
    EXPECT_EQ(env.claudeSettingsPath, model().store()->claudeSettingsURL());
    EXPECT_EQ(env.searchPath, *model().searchPath());
    EXPECT_EQ(env.claudeBinary, QStringLiteral("claude"));
    EXPECT_EQ(env.codexBinary, QStringLiteral("codex"));
    EXPECT_EQ(env.resumeFailureWindow, 8.0);
    EXPECT_EQ(env.claudeProjectsDir, TranscriptLocator::defaultClaudeProjectsDir());
    EXPECT_FALSE(env.allowsAutoApprove(AgentKind::claude));
    // The switches are set after the environment was built, and the same object then answers
    // differently: permission is looked up on each call, not copied at the start.
    defaults->set(QStringLiteral("allowClaudeBypass"), true);
    defaults->set(QStringLiteral("allowCodexYolo"), true);
    EXPECT_TRUE(env.allowsAutoApprove(AgentKind::claude));
    EXPECT_TRUE(env.allowsAutoApprove(AgentKind::codex));
    // A plain shell has no such mode, so it is refused even with both switches on.
    EXPECT_FALSE(env.allowsAutoApprove(AgentKind::zsh));
    // An account id that no store knows is reported as removed.
    EXPECT_EQ(env.claudeCredential(QUuid::createUuid()), ClaudeCredentialLookup::removed());

    // The switches as given, an empty one included.
    AppModel::Setup setup;
    setup.theme = &theme;
    setup.environment = Environment{{QStringLiteral("TQ_CLAUDE_BIN"), QString()},
                                    {QStringLiteral("TQ_CODEX_BIN"), QStringLiteral("/opt/codex")},
                                    {QStringLiteral("TQ_CLAUDE_PROJECTS_DIR"), QStringLiteral("relative/projects")}};
    AppModel other(std::make_shared<WorkspaceStore>(dir.filePath(QStringLiteral("other"))), std::move(setup));
    env = other.consoleEnvironment();
    // A variable that is set but empty counts as given and does not fall back to "claude". The
    // relative projects folder likewise comes back as written, not made absolute.
    EXPECT_EQ(env.claudeBinary, QString());
    EXPECT_EQ(env.codexBinary, QStringLiteral("/opt/codex"));
    EXPECT_EQ(env.claudeProjectsDir, QStringLiteral("relative/projects"));
    EXPECT_EQ(env.socketPath, QString()) << "no relay";
}

TEST(ConsoleColors, DotTextsReadAsColoursWithTheDefaultForDamagedText) {
    struct Case {
        const char* name;
        const char* text;
        QRgb expected;
    };
    // The last row shows that the leading character need not be a hash, as the six digits after it
    // still count. The damaged texts fall back to 0xe8a33c, the same colour as the first dot.
    const Case cases[] = {
        {"plain", "#4cc38a", 0x4cc38a}, {"upper case", "#C9C9C9", 0xc9c9c9}, {"empty", "", 0xe8a33c},
        {"hash only", "#", 0xe8a33c},   {"not hex", "#zzzzzz", 0xe8a33c},    {"no hash", "x5b9cf6", 0x5b9cf6},
    };
    for (const Case& c : cases) {
        const QColor colour = dotColor(QString::fromLatin1(c.text));
        // The mask drops the alpha byte that rgb() carries: 0xff4cc38a becomes 0x4cc38a. Alpha is
        // checked on its own below.
        EXPECT_EQ(colour.rgb() & 0xffffff, c.expected) << c.name;
        EXPECT_EQ(colour.alpha(), 255) << c.name;
    }
    EXPECT_EQ(consoleColorDot(8), QStringLiteral("#e8a33c"));
    EXPECT_EQ(teamRoleColors(TeamRole::backend), QStringLiteral("#b49cff"));
}

TEST_F(LiveConsoleTest, MountFitsAFrameOutsideTheBoardAndStoresIt) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = AgentKind::codex;
    record.name = QStringLiteral("Far");
    record.colorDot = QStringLiteral("#nothex");
    record.frame = BoardRect::fromRect(QRectF(30000, -100, 640, 420));
    // A key this version does not know must survive when the frame is rewritten.
    record.frame.extra.insert(QStringLiteral("futureKey"), JSONValue::string(QStringLiteral("kept")));
    record.cwd = project;
    record.createdAt = QDateTime::currentDateTimeUtc();
    QList<Workspace> boards = model().workspaces();
    boards.first().consoles.append(record);
    // The record has to be on the board before mounting, because mounting writes the fitted frame
    // back to the stored record.
    model().project().setWorkspaces(boards);

    ConsoleSlot* mounted = model().mount(record, workspaceId());
    ASSERT_NE(mounted, nullptr);
    EXPECT_FALSE(mounted->controller->isRunning()) << "mounting starts nothing";
    // The board ends at 20000, so x = 30000 is pulled back to 19360 and the right edge lies on the
    // border. The y of -100 is within bounds and stays.
    const QRectF fitted(20000 - 640, -100, 640, 420);
    EXPECT_EQ(card(record.id)->boardFrame(), fitted);
    EXPECT_EQ(stored(record.id)->frame.rect(), fitted);
    EXPECT_EQ(stored(record.id)->frame.extra.value(QStringLiteral("futureKey")),
              JSONValue::string(QStringLiteral("kept")));
    EXPECT_EQ(stored(record.id)->colorDot, QStringLiteral("#nothex")) << "the record keeps its text";
    EXPECT_EQ(card(record.id)->scene(), app->boardController().scrollView()->canvas());
    // Mounting the same id again gives the same slot.
    EXPECT_EQ(model().mount(record, workspaceId()), mounted);
}
