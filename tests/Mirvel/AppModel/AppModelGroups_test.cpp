/*
 * Checks what the model asks and changes when a team or a group of consoles is closed, renamed or
 * addressed by an id nobody has. A TeamBoard builds one workspace with consoles and slots, hands
 * it to the model and installs two callbacks that stand in for the dialogs. A test sets the reply,
 * calls the model, then compares the recorded questions with the model's workspaces, slots and
 * revision. The callbacks write into the same TeamBoard they read their replies from, so a reply
 * has to be set before the call that asks.
 */
#include "AppModelFixture.h"
#include "Mirvel/AppModel/TeamsModel.h"

namespace {

// A shown board holding the team "Backend" of three consoles and one console outside it, every console with a
// slot (a recording card, no process); the questions the model asks are recorded and answered `yes`.
struct TeamBoard {
    std::unique_ptr<AppModel> model;
    Workspace workspace = Workspace::create("Main", "/tmp/project");
    TeamRecord team;
    QList<QUuid> members;
    QUuid loner = QUuid::createUuid();
    std::vector<std::unique_ptr<FakeCard>> cards;
    QStringList questions;
    // Left false, so a close that asks is refused and the slots stay.
    bool yes = false;
    std::optional<QString> answer;
    QStringList asked;

    // The local workspace has to be complete before setWorkspaces, because the list passed there
    // holds a copy of it. The two callbacks capture this, so a TeamBoard has to stay at the
    // address where it was built.
    explicit TeamBoard(std::unique_ptr<AppModel> made) : model(std::move(made)) {
        team.id = QUuid::createUuid();
        team.name = "Backend";
        team.role = TeamRole::backend;
        team.frame = BoardRect::fromRect(QRectF(-20, -54, 1364, 938));
        workspace.teams = {team};
        // Consoles 0 to 2 get fresh ids and the team's id; console 3 takes the loner's id and no
        // team. Frames start at x = 0, 700, 1400 and 2100 and are 640 wide, which leaves gaps of
        // 60.
        for (int i = 0; i < 4; ++i) {
            ConsoleRecord record;
            record.id = i < 3 ? QUuid::createUuid() : loner;
            record.name = QString("Console %1").arg(i);
            record.frame = BoardRect::fromRect(QRectF(i * 700, 0, 640, 420));
            record.cwd = workspace.projectPath;
            if (i < 3) {
                record.teamId = team.id;
                members.append(record.id);
            }
            workspace.consoles.append(record);
            cards.push_back(std::make_unique<FakeCard>());
            // The slot has no controller and its handle points at a card owned by cards. Holding
            // the cards by unique_ptr keeps their addresses when the vector grows.
            model->consoleSlots()[record.id] =
                ConsoleSlot{nullptr, ViewHandle<ConsoleCardHandle>(cards.back().get()), {}, workspace.id};
        }
        model->project().setProjectPath(workspace.projectPath);
        model->project().setWorkspaces({workspace});
        model->project().setActiveWorkspaceId(workspace.id);
        model->setConfirmer([this](const QString& message, const QString& button) {
            questions << message + " [" + button + "]";
            return yes;
        });
        // Adds three entries to asked for one question; the optional second argument is not
        // recorded.
        model->setTextAsker(
            [this](const QString& message, const std::optional<QString>&, const QString& text, const QString& confirm) {
                asked << message << text << confirm;
                return answer;
            });
    }
    // Reads the model's workspace. The member of the same type keeps the values it was built with
    // and does not follow a rename.
    const Workspace& shown() const { return model->workspaces().constFirst(); }
};

}  // namespace

TEST_F(AppModelTest, ClosingATeamAsksAboutItsConsolesByName) {
    TeamBoard b(makeModel());
    b.model->teams().performTeamMenu(b.team.id, TeamMenuAction::close);
    EXPECT_EQ(b.questions, QStringList{"Close the team Backend and its 3 consoles? [Stop]"});
    // Cancel keeps every console.
    EXPECT_EQ(b.model->consoleSlots().size(), 4u);
}

TEST_F(AppModelTest, ClosingAGroupAsksOnlyAboutTheLiveOnes) {
    struct Case {
        const char* name;
        // A function rather than a list, because the ids exist once the row's own TeamBoard has
        // been built.
        std::function<QList<QUuid>(TeamBoard&)> ids;
        std::optional<QString> question;
        QStringList expected;
    };
    const Case cases[] = {
        {"two live, one unknown",
         [](TeamBoard& b) {
             // Three ids go in and the question speaks of 2 consoles: the id without a slot is not
             // counted.
             return QList<QUuid>{b.members[0], QUuid::createUuid(), b.loner};
         },
         std::nullopt,
         {"Stop 2 consoles? Their processes will end. [Stop]"}},
        {"one live",
         [](TeamBoard& b) { return QList<QUuid>{b.members[1]}; },
         std::nullopt,
         {"Stop 1 console? Their processes will end. [Stop]"}},
        {"the caller's question",
         [](TeamBoard& b) { return QList<QUuid>{b.members[1]}; },
         QString("Really?"),
         {"Really? [Stop]"}},
        {"none live", [](TeamBoard&) { return QList<QUuid>{QUuid::createUuid()}; }, std::nullopt, {}},
        {"nothing", [](TeamBoard&) { return QList<QUuid>{}; }, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        TeamBoard b(makeModel());
        // False covers two outcomes here: the user refused, as in the first three rows, or no live
        // console was named and nothing was asked.
        EXPECT_FALSE(b.model->closeConsoles(c.ids(b), c.question)) << c.name;
        EXPECT_EQ(b.questions, c.expected) << c.name;
        EXPECT_EQ(b.model->consoleSlots().size(), 4u) << c.name;
    }
}

TEST_F(AppModelTest, RenamingATeamTakesTheTrimmedAnswerAndKeepsTheOldNameForABlankOne) {
    struct Case {
        const char* name;
        std::optional<QString> answer;
        QString expected;
        int revisions;
    };
    const Case cases[] = {
        {"new name", QString("  Servers \n"), "Servers", 1},
        {"another team's name", QString("Frontend"), "Frontend", 1},
        {"spaces only", QString("   "), "Backend", 0},
        {"cancelled", std::nullopt, "Backend", 0},
    };
    for (const Case& c : cases) {
        TeamBoard b(makeModel());
        b.answer = c.answer;
        // Read before the rename so that the row's count is a difference: 1 for an accepted name,
        // 0 when the name stays.
        const qint64 revision = b.model->fleet().revision();
        b.model->teams().performTeamMenu(b.team.id, TeamMenuAction::rename);
        // The middle entry is the text the question starts with, which is the team's present name.
        EXPECT_EQ(b.asked, (QStringList{"Rename team", "Backend", "Rename"})) << c.name;
        EXPECT_EQ(b.shown().teams[0].name, c.expected) << c.name;
        EXPECT_EQ(b.model->fleet().revision(), revision + c.revisions) << c.name;
    }
}

TEST_F(AppModelTest, ATeamThatWentWhileTheRenameWasAskedStaysGone) {
    TeamBoard b(makeModel());
    // This asker edits the workspaces while the question is open, which puts the removal between
    // the start of the rename and its answer. A rename that wrote back a workspace read before
    // asking would bring the team back.
    b.model->setTextAsker([&](const QString&, const std::optional<QString>&, const QString&, const QString&) {
        Workspace emptied = b.shown();
        emptied.teams.clear();
        b.model->project().setWorkspaces({emptied});
        return std::optional<QString>("Servers");
    });
    b.model->teams().renameTeam(b.team.id);
    EXPECT_TRUE(b.shown().teams.isEmpty());
}

TEST_F(AppModelTest, UnknownTeamsAreSkippedSilently) {
    TeamBoard b(makeModel());
    // An unchanged revision shows that the unknown id caused no counted change, in addition to no
    // question and no new console.
    const qint64 revision = b.model->fleet().revision();
    for (TeamMenuAction action : {TeamMenuAction::rename, TeamMenuAction::close, TeamMenuAction::pause,
                                  TeamMenuAction::ungroup, TeamMenuAction::addClaude}) {
        b.model->teams().performTeamMenu(QUuid::createUuid(), action);
    }
    EXPECT_TRUE(b.questions.isEmpty());
    EXPECT_TRUE(b.asked.isEmpty());
    EXPECT_EQ(b.shown().consoles.size(), 4);
    EXPECT_EQ(b.model->fleet().revision(), revision);
}

TEST_F(AppModelTest, ActiveConsoleIdsAreTheShownBoardsRecordsInOrder) {
    TeamBoard b(makeModel());
    // Members were appended in record order and the loner's record came last, so this list matches
    // the order of the workspace's records.
    QList<QUuid> expected = b.members;
    expected.append(b.loner);
    EXPECT_EQ(b.model->consoleSlots().activeConsoleIds(), expected);
    // With or without a live slot.
    b.model->consoleSlots().erase(b.members[0]);
    EXPECT_EQ(b.model->consoleSlots().activeConsoleIds(), expected);
    // Without an active workspace there is no shown board, and the list is empty although three
    // slots remain.
    b.model->project().setActiveWorkspaceId(std::nullopt);
    EXPECT_TRUE(b.model->consoleSlots().activeConsoleIds().isEmpty());
}
