// Opening a saved project in the whole application: every console comes back on real pseudo-terminals, started
// fresh with its restored-lane line; a conversation still on disk is offered for resuming on its card and on the
// board; closing asks once about running consoles and reopening brings the same consoles back.

#include "support/LiveConsoleFixture.h"

#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Cards/ResumeToastView.h"
#include "Mirvel/Chrome/GlobalResumeToast.h"
#include "Mirvel/Shell/RootView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace liveconsoles;

namespace {

// Saves boards to disk, opens their project in the whole application and checks what comes back.
// Fake agents write down the arguments of each run, so a test can tell a fresh start (run 0, after
// opening) from a restart (run 1) and see whether a conversation was resumed. start() has to come
// first: it launches the application and routes its signals and questions into this fixture's
// lists. A test then saves a board with a WorkspaceStore on the same data folder and calls
// openProject(), which brings up the cards, the processes and the offers to resume.
class ProjectRestoreTest : public LiveConsoleTest {
protected:
    // Handed to the application through its environment in start(), so that conversations are
    // looked up here and not in the user's own folder.
    QString transcripts = dir.filePath(QStringLiteral("claude-projects"));
    std::vector<BoardSignal> boardSignals;
    QStringList questions;
    // What the confirmer replies. It is read when the question is asked, so a test can change it
    // between two attempts to close.
    bool answer = true;

    void SetUp() override {
        LiveConsoleTest::SetUp();
        // Each run records its arguments, one per line, numbered per console.
        const QByteArray agent =
            "env > \"$HOME/record/$COBALTINE_CONSOLE_ID.env\"\n"
            "n=$(ls \"$HOME/record\" | grep -c \"^$COBALTINE_CONSOLE_ID.args\")\n"
            "printf '%s\\n' \"$@\" > \"$HOME/record/$COBALTINE_CONSOLE_ID.args.$n\"\n"
            "printf 'fake agent ready\\r\\n'\n"
            "exec sleep 600\n";
        // The number of a run is the count of argument files the console already has: none gives
        // ".args.0", and after a restart one gives ".args.1". The final exec replaces the shell
        // with sleep, so the console's process stays alive under the same pid.
        for (const char* name : {"claude", "codex"})
            testsupport::writeScript(home + QStringLiteral("/bin/") + QLatin1String(name), agent);
        // The folder's name has no link to the project, so the conversation has to be found by its
        // session's file name.
        QDir().mkpath(transcripts + QStringLiteral("/elsewhere"));
        testsupport::writeBytes(transcripts + QStringLiteral("/elsewhere/sess-1.jsonl"), "{}\n");
    }

    // The application started on its shown window with the search path known, and no project open.
    void start() {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TQ_CLAUDE_PROJECTS_DIR"), transcripts);
        AppModel::Setup setup;
        setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
        app = std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(data), theme, env, std::move(setup));
        // Replaces the real ending of the application with a counter, so that the test process
        // goes on.
        app->delegate().terminate = [this] { ++ended; };
        app->launch();
        ASSERT_TRUE(pumpUntil([&] { return app->model().isBootstrapped(); }));
        // Waits for the search path too, so that what the consoles start with does not depend on
        // how fast it was found.
        ASSERT_TRUE(pumpUntil([&] { return app->model().searchPath().has_value(); }, 20s));
        model().onSignal = [this](const BoardSignal& signal) { boardSignals.push_back(signal); };
        // Stands in for the dialog: notes the message and button as "message / button" and replies
        // at once, so that closing never blocks a test.
        model().setConfirmer([this](const QString& message, const QString& button) {
            questions << message + QStringLiteral(" / ") + button;
            return answer;
        });
    }

    // Builds a record as it would be saved. Without a session there is no conversation to offer,
    // and x sets consoles apart: at 640 wide, a second one at 700 leaves a gap of 60.
    static ConsoleRecord console(const QString& name, AgentKind agent, const QString& cwd,
                                 std::optional<QString> session = std::nullopt, double x = 0) {
        ConsoleRecord record;
        record.id = QUuid::createUuid();
        record.agent = agent;
        record.name = name;
        record.frame = BoardRect::fromRect(QRectF(x, 0, 640, 420));
        record.cwd = cwd;
        record.sessionId = std::move(session);
        record.createdAt = QDateTime::currentDateTimeUtc();
        return record;
    }

    // The id is in upper case without braces, to match the COBALTINE_CONSOLE_ID the script names
    // its files by. Splitting drops empty parts, so "--resume\nsess-1\n" gives two entries, and a
    // run that has not happened gives an empty list.
    QStringList arguments(const QUuid& id, int run) const {
        const QString file = home + QStringLiteral("/record/") + id.toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".args.") + QString::number(run);
        return QString::fromUtf8(testsupport::readBytes(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Goes by the recorded arguments, so a run started with none at all would read as not having
    // happened.
    bool ran(const QUuid& id, int run) const { return !arguments(id, run).isEmpty(); }

    // Empty as long as the console has no terminal surface, so it can be polled from the start.
    QString screen(const QUuid& id) {
        TerminalHost* host = slot(id).host;
        return host && host->surface() ? host->surface()->engine().screenText() : QString();
    }

    GlobalResumeToast* boardToast() const { return app->rootView().findChild<GlobalResumeToast*>(); }

    int count(BoardSignal::Kind kind) const {
        return int(std::count_if(boardSignals.begin(), boardSignals.end(),
                                 [kind](const BoardSignal& signal) { return signal.kind() == kind; }));
    }

    // A board with a resumable Claude console and a shell, opened.
    std::pair<QUuid, QUuid> openRestoredBoard() {
        // Only the Claude console has a session, and "sess-1" matches the transcript written in
        // SetUp, so exactly one offer is expected. The ids are returned in the order Claude,
        // shell.
        Workspace board = Workspace::create(QStringLiteral("Workspace 1"), project);
        const ConsoleRecord claude = console(QStringLiteral("Zarnel"), AgentKind::claude, project, "sess-1");
        const ConsoleRecord shell = console(QStringLiteral("Quillon"), AgentKind::zsh, project, std::nullopt, 700);
        board.consoles = {claude, shell};
        // save() returns an error if there is one, so false means success. The board has to be on
        // disk before openProject() reads it.
        EXPECT_FALSE(WorkspaceStore(data).save(board));
        model().openProject(project);
        return {claude.id, shell.id};
    }
};

}  // namespace

TEST_F(ProjectRestoreTest, ARestoredClaudeConsoleStartsFreshWithItsLineAndYesResumesItsConversation) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [claude, shell] = openRestoredBoard();
    ASSERT_EQ(model().projectPath(), project);
    ASSERT_EQ(model().consoleSlots().size(), 2u);
    EXPECT_TRUE(app->rootView().showsBoard());

    // Fresh, with the grey line in the terminal and the lane notice on the card.
    ASSERT_TRUE(pumpUntil([&] { return ran(claude, 0); }));
    // Having a conversation to resume is not enough: the first run must not mention it, as
    // resuming waits for the answer.
    EXPECT_FALSE(arguments(claude, 0).contains(QStringLiteral("--resume")));
    EXPECT_FALSE(arguments(claude, 0).contains(QStringLiteral("sess-1")));
    EXPECT_TRUE(pumpUntil([&] { return screen(claude).contains(QStringLiteral("Claude lane restored")); }))
        << screen(claude).toStdString();
    EXPECT_EQ(card(claude)->notice()->text(), QStringLiteral("Claude lane restored — relaunching."));
    EXPECT_NE(card(claude)->resumeToast(), nullptr);
    // A shell gets neither.
    EXPECT_TRUE(pumpUntil([&] { return slot(shell).controller->isRunning(); }));
    EXPECT_FALSE(screen(shell).contains(QStringLiteral("restored")));
    EXPECT_TRUE(card(shell)->notice()->text().isEmpty() || !card(shell)->notice()->isVisible());
    EXPECT_EQ(card(shell)->resumeToast(), nullptr);

    // The board-wide question counts the offer.
    GlobalResumeToast* toast = boardToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->countLabel()->text(), QStringLiteral("1 console can resume its conversation"));
    // The shell has no session, so a single offer is signalled for the two consoles.
    EXPECT_EQ(count(BoardSignal::Kind::resumeOffered), 1);

    // "Yes" restarts it inside its conversation; resumedAll goes out once.
    QTest::mouseClick(toast->yesButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return ran(claude, 1); }));
    const QStringList resumed = arguments(claude, 1);
    // The session has to be the argument right after the flag. If the flag is missing, indexOf
    // gives -1 and the ASSERT_GE stops here; if nothing follows it, value() gives an empty string
    // and the comparison fails.
    const qsizetype flag = resumed.indexOf(QStringLiteral("--resume"));
    ASSERT_GE(flag, 0) << resumed.join(' ').toStdString();
    EXPECT_EQ(resumed.value(flag + 1), QStringLiteral("sess-1"));
    EXPECT_EQ(count(BoardSignal::Kind::resumedAll), 1);
    EXPECT_FALSE(toast->isVisible());
    EXPECT_EQ(card(claude)->resumeToast(), nullptr);
    EXPECT_TRUE(model().resumeOffers().isEmpty());
    // Only the console with an offer is restarted.
    EXPECT_FALSE(ran(shell, 1));
}

TEST_F(ProjectRestoreTest, TypingALetterInsteadDeclinesTheOfferAndRestartsNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    MainWindow& window = app->mainWindow();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto [claude, shell] = openRestoredBoard();
    // Waits for the running process, so that the key is typed into a terminal that can take it.
    ASSERT_TRUE(pumpUntil([&] { return ran(claude, 0) && slot(claude).controller->isRunning(); }));
    ASSERT_TRUE(boardToast()->isVisible());
    ASSERT_NE(card(claude)->resumeToast(), nullptr);

    app->boardController().focusTerminal(card(claude));
    // The key goes to the window, so the card must have the focus before it is pressed.
    ASSERT_TRUE(pumpUntil([&] { return app->boardController().focusedCard() == card(claude); }));
    QTest::keyClick(window.windowHandle(), Qt::Key_X);
    ASSERT_TRUE(pumpUntil([&] { return model().resumeOffers().isEmpty(); }));
    EXPECT_FALSE(boardToast()->isVisible());
    EXPECT_EQ(card(claude)->resumeToast(), nullptr);
    // The session is cleared from the console's record as well, not just from the toasts, so a
    // later start has nothing left to resume.
    EXPECT_EQ(slot(claude).controller->record().resumeSessionId, std::nullopt);
    // Gives a wrong restart time to record its arguments before their absence is checked.
    testsupport::pumpFor(300ms);
    EXPECT_FALSE(ran(claude, 1)) << "nothing restarts";
    EXPECT_EQ(count(BoardSignal::Kind::resumedAll), 0);
}

// Puts one console in each of two workspaces of the same project, so that counting, asking,
// closing and reopening are all seen to cover both and not just the active one.
TEST_F(ProjectRestoreTest, ClosingAsksOnceAcrossWorkspacesAndReopeningBringsTheSameConsolesBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    WorkspaceStore writer(data);
    QList<QUuid> ids;
    for (const QString& name : {QStringLiteral("Workspace 1"), QStringLiteral("Workspace 2")}) {
        Workspace board = Workspace::create(name, project);
        board.consoles = {console(QStringLiteral("Zarnel"), AgentKind::claude, project)};
        ids << board.consoles.first().id;
        ASSERT_FALSE(writer.save(board));
    }
    model().openProject(project);
    ASSERT_TRUE(pumpUntil([&] { return model().liveCount() == 2; }));
    EXPECT_EQ(app->boardController().cards().size(), 2);

    answer = false;
    EXPECT_FALSE(model().closeProject());
    // One question counts both consoles. Refusing it must leave the processes and the open project
    // as they were.
    EXPECT_EQ(questions, QStringList{QStringLiteral("2 consoles running. Close the project? / Close")});
    EXPECT_EQ(model().liveCount(), 2);
    EXPECT_EQ(model().projectPath(), project);

    answer = true;
    // Read before closing, because the slot is gone afterwards.
    const int pid = *slot(ids[0]).controller->pid();
    EXPECT_TRUE(model().closeProject());
    EXPECT_EQ(model().projectPath(), std::nullopt);
    EXPECT_EQ(model().activeWorkspaceId(), std::nullopt);
    EXPECT_EQ(model().liveCount(), 0);
    EXPECT_EQ(model().needsYouCount(), 0);
    EXPECT_EQ(app->mainWindow().windowTitle(), QStringLiteral("Mirvel")) << "the badge is cleared";
    EXPECT_TRUE(app->boardController().cards().isEmpty());
    EXPECT_FALSE(app->rootView().showsBoard());
    // Signal 0 sends nothing and only tests whether the process exists. It is polled because the
    // process may end a moment after closeProject() returns.
    EXPECT_TRUE(testsupport::pollUntil([&] { return ::kill(pid, 0) != 0; }, 5s));

    model().openProject(project);
    QList<QUuid> reopened;
    for (const auto& [id, slot] : model().consoleSlots()) reopened << id;
    // The slots need not come in the order in which the boards were saved, so both lists are
    // sorted before they are compared.
    std::sort(reopened.begin(), reopened.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(reopened, ids);
    EXPECT_EQ(app->boardController().cards().size(), 2);
    EXPECT_TRUE(pumpUntil([&] { return model().liveCount() == 2; }));
}

TEST_F(ProjectRestoreTest, AConsoleStartedAfterAnAdoptedSearchPathGetsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    model().openProject(project);
    // The fake agents' folder stays first, so the fake claude is still the one found. The made-up
    // folder makes the value differ from the path found at launch.
    const QString adopted = home + QStringLiteral("/bin:/opt/adopted/bin:/usr/bin:/bin");
    model().adoptSearchPath(adopted);
    const std::optional<QUuid> id = app->newClaudeConsole();
    ASSERT_TRUE(id);
    EXPECT_EQ(childEnvironment(*id).value(QStringLiteral("PATH")), adopted);
}

TEST_F(ProjectRestoreTest, AVanishedProjectFolderKeepsItsConsolesAndEachSaysWhyItCannotStart) {
    ASSERT_NO_FATAL_FAILURE(start());
    Workspace board = Workspace::create(QStringLiteral("Workspace 1"), project);
    board.consoles = {console(QStringLiteral("Zarnel"), AgentKind::claude, project)};
    ASSERT_FALSE(WorkspaceStore(data).save(board));
    // Removed after saving: the boards are kept in the data folder, so the project can still be
    // opened without its own folder.
    ASSERT_TRUE(QDir(project).removeRecursively());

    model().openProject(project);
    EXPECT_EQ(model().notice(), QStringLiteral("The project folder is missing: ") + project +
                                    QStringLiteral(". Its boards are kept; consoles can't start until it is back."));
    const QUuid id = board.consoles.first().id;
    ASSERT_EQ(model().consoleSlots().count(id), 1u);
    EXPECT_EQ(card(id)->notice()->text(), QStringLiteral("Couldn't start Claude Code: the folder “") + project +
                                              QStringLiteral("” doesn't exist."));
    EXPECT_FALSE(slot(id).controller->isRunning());
    EXPECT_FALSE(ran(id, 0));
    // Neither opening the project nor trying to start the console may create the folder again.
    EXPECT_FALSE(QFileInfo::exists(project));
}

TEST_F(ProjectRestoreTest, RestartingARestoredConsoleDeclinesItsOfferAndStartsAFreshConversation) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [claude, shell] = openRestoredBoard();
    ASSERT_TRUE(pumpUntil([&] { return ran(claude, 0) && slot(claude).controller->isRunning(); }));
    ASSERT_NE(card(claude)->resumeToast(), nullptr);
    model().restartConsole(claude);
    // Checked without pumping: the offer is withdrawn within restartConsole(), before the new
    // process has recorded anything.
    EXPECT_TRUE(model().resumeOffers().isEmpty());
    EXPECT_EQ(card(claude)->resumeToast(), nullptr);
    EXPECT_FALSE(boardToast()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return ran(claude, 1); }));
    // The transcript is still on disk, so it is the restart itself that declines the conversation;
    // resumedAll belongs to answering "Yes" and stays at 0.
    EXPECT_FALSE(arguments(claude, 1).contains(QStringLiteral("--resume")));
    EXPECT_EQ(count(BoardSignal::Kind::resumedAll), 0);
}
