/*
 * Exercises the composer in which a team's name, role, seats and permission mode are chosen, on a
 * real AppModel with its store in a temporary folder. The fixture opens a project with one empty
 * board and puts a composer on it. Tests press buttons by object name or call the composer
 * directly, then read the result from its getters or, after a launch, from the teams and consoles
 * on the board. Preferences are shared between the fixture and the composers, so a value set by a
 * test reaches a composer that is already open.
 */
#include "Mirvel/Teams/TeamComposerView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/FleetState.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

using Mode = TeamComposerView::Mode;

// A model with an open project and one shown, empty board; a composer on it reading its own preferences.
struct Composer : ::testing::Test {
    // Declared first because the preferences below are opened inside it; being destroyed last, it
    // also outlives everything that uses its files.
    QTemporaryDir temp;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(temp.filePath("preferences.json"));
    std::unique_ptr<AppModel> model;
    // The path is only a text to compare with; the fixture creates no such folder.
    Workspace board = Workspace::create(QStringLiteral("Main"), QStringLiteral("/tmp/project"));
    // Declared after the model, so it is destroyed before it: the composer holds a plain pointer
    // to the model.
    std::unique_ptr<TeamComposerView> view;

    // The order matters: the board has to be in the model's list before its id is made the active
    // one, and the composer comes last, on a model that is ready to take a launch.
    void SetUp() override {
        AppModelSetup setup;
        // The model is given these two variables and not the environment of the test run, so the
        // home folder it sees lies in the temporary folder.
        setup.environment = Environment{{"HOME", temp.filePath("home")}, {"PATH", "/usr/bin:/bin"}};
        setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
        model = std::make_unique<AppModel>(std::make_shared<WorkspaceStore>(temp.filePath("data")), setup);
        model->project().setProjectPath(board.projectPath);
        model->project().setWorkspaces({board});
        model->project().setActiveWorkspaceId(board.id);
        view = std::make_unique<TeamComposerView>(model.get(), nullptr, defaults);
    }

    // Returns null after recording a failure when no child has this name, so callers must test the
    // result. click does so, which turns a renamed button into a failed check instead of a crash.
    QAbstractButton* button(const QString& name) const {
        auto* found = view->findChild<QAbstractButton*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void click(const QString& name) const {
        if (QAbstractButton* target = button(name)) target->click();
    }
    // Asks the model on each call, so a test sees the board as it is after a launch. constFirst
    // needs a list that is not empty, which SetUp provides with its one board.
    const Workspace& shown() const { return model->workspaces().constFirst(); }
};

QList<AgentKind> agentsOf(const QList<TeamSeat>& seats) {
    QList<AgentKind> agents;
    for (const TeamSeat& seat : seats) agents.append(seat.agent);
    return agents;
}

}  // namespace

TEST_F(Composer, LaunchingAtOnceMakesTeamGeneralWithFourClaudeSeatsWithoutAMode) {
    model->fleet().setComposerOpen(true);
    // Taken after the flag is set, so that a rise caused by opening the composer is not mistaken
    // for one caused by the launch.
    const qint64 revision = model->fleet().revision();
    EXPECT_EQ(view->launchButton()->text(), "Launch 4");
    EXPECT_EQ(view->width(), 340);
    click("composer-launch");

    EXPECT_FALSE(model->fleet().composerOpen());
    // The launch raises it, and so do the seats' state changes.
    EXPECT_GE(model->fleet().revision(), revision + 1);
    // Has to stop the test here, as constFirst on an empty list is undefined.
    ASSERT_EQ(shown().teams.size(), 1);
    const TeamRecord& team = shown().teams.constFirst();
    EXPECT_EQ(team.name, "Team");
    EXPECT_EQ(team.role, TeamRole::general);
    ASSERT_EQ(shown().consoles.size(), 4);
    QRectF cards;
    for (const ConsoleRecord& console : shown().consoles) {
        EXPECT_EQ(console.agent, AgentKind::claude);
        EXPECT_EQ(console.permissionMode, std::nullopt);
        EXPECT_EQ(console.teamId, team.id);
        EXPECT_EQ(console.frame.rect().size(), QSizeF(640, 420));
        EXPECT_EQ(console.cwd, "/tmp/project");
        // The first card replaces the null rectangle and the later ones widen it, so cards ends as
        // the smallest rectangle round all four.
        cards = cards.isNull() ? console.frame.rect() : cards.united(console.frame.rect());
    }
    // Two rows of two, 24 apart; the frame is their union grown by 20, and by 54 on top.
    EXPECT_EQ(shown().consoles[1].frame.x - shown().consoles[0].frame.x, 640 + 24);
    // The third console opens the second row, so the cards are laid out row by row.
    EXPECT_EQ(shown().consoles[2].frame.y - shown().consoles[0].frame.y, 420 + 24);
    // Four cards of 640 × 420 with gaps of 24 cover 1304 × 864. With 20 added left, right and
    // below and 54 above, the frame is 1344 × 938.
    EXPECT_EQ(team.frame.rect(), cards.adjusted(-20, -54, 20, 20));
}

TEST_F(Composer, TheNameFollowsTheRoleUntilTheUserTypesOne) {
    struct Case {
        const char* name;
        QString typed;  // none typed when empty
        QList<TeamRole> roles;
        QString expected;
    };
    // A typed name stays as soon as it differs from the default names. The comparison respects
    // case, so "frontend" is kept when Review is chosen, whereas a typed "Team" is the same as the
    // untouched default and gives way to "Docs".
    const Case cases[] = {
        {"untouched", {}, {TeamRole::frontend, TeamRole::review}, "Review"},
        {"one role", {}, {TeamRole::backend}, "Backend"},
        {"typed name", "Rockets", {TeamRole::frontend, TeamRole::review}, "Rockets"},
        {"typed lower-case title", "frontend", {TeamRole::review}, "frontend"},
        {"typed default name", "Team", {TeamRole::docs}, "Docs"},
    };
    for (const Case& c : cases) {
        // A new composer for each case, so that no name or role is carried over from the one
        // before.
        TeamComposerView composer(model.get(), nullptr, defaults);
        if (!c.typed.isEmpty()) {
            // Key events count as editing by the user; setText would change the text without
            // QLineEdit reporting it as an edit.
            composer.nameField()->clear();
            QTest::keyClicks(composer.nameField(), c.typed);
        }
        for (TeamRole role : c.roles) {
            auto* chip = composer.findChild<QAbstractButton*>("composer-role-" + rawValue(role));
            ASSERT_NE(chip, nullptr) << c.name;
            chip->click();
            EXPECT_EQ(composer.role(), role) << c.name;
        }
        EXPECT_EQ(composer.name(), c.expected) << c.name;
    }
}

TEST_F(Composer, FrontendThenReviewRenamesTheLaunchedTeam) {
    click("composer-role-frontend");
    // This name came from the role and not from the user, which is why the next role may replace
    // it.
    EXPECT_EQ(view->name(), "Frontend");
    click("composer-role-review");
    click("composer-launch");
    ASSERT_EQ(shown().teams.size(), 1);
    EXPECT_EQ(shown().teams[0].name, "Review");
    EXPECT_EQ(shown().teams[0].role, TeamRole::review);
}

TEST_F(Composer, TheSeatCountAddsCopiesOfTheLastSeatAndKeepsTheFirstOnes) {
    using A = AgentKind;
    view->cycleSeat(1);  // codex
    view->cycleSeat(2);
    view->cycleSeat(2);  // terminal
    // The composer starts with four Claude Code seats. One step on seat 1 and two on seat 2 give
    // claude, codex, zsh, claude; cutting to 3 drops the last.
    view->setSeatCount(3);
    EXPECT_EQ(view->seats(), (QList<A>{A::claude, A::codex, A::zsh}));
    // Growing from 3 to 5 appends two copies of seat 2, the last one at that time, and not of the
    // default agent.
    view->seatStepper()->setValue(5);
    EXPECT_EQ(view->seats(), (QList<A>{A::claude, A::codex, A::zsh, A::zsh, A::zsh}));
    // Tiles are numbered from 0, so composer-seat-4 is the fifth.
    EXPECT_NE(view->findChild<QAbstractButton*>("composer-seat-4"), nullptr);
    EXPECT_EQ(view->launchButton()->text(), "Launch 5");
    view->seatStepper()->setValue(1);
    EXPECT_EQ(view->seats(), (QList<A>{A::claude}));
    // Looked up without running the event loop: a removed tile must have left the composer's
    // children by the time setValue returns.
    EXPECT_EQ(view->findChild<QAbstractButton*>("composer-seat-1"), nullptr);

    // The stepper stops at 1 and at 12.
    view->seatStepper()->stepDown();
    EXPECT_EQ(view->seats().size(), 1);
    view->seatStepper()->setValue(12);
    view->seatStepper()->stepUp();
    EXPECT_EQ(view->seats().size(), 12);
    EXPECT_EQ(view->launchButton()->text(), "Launch 12");
}

TEST_F(Composer, ATileCyclesClaudeCodexTerminalAndTheAllButtonsSetEverySeat) {
    // Showing the composer lays it out, so the tile has its final place and size when the click is
    // aimed at its centre.
    view->show();
    QAbstractButton* tile = button("composer-seat-2");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->toolTip(), "Click to switch between Claude Code, Codex and Terminal");
    EXPECT_EQ(tile->size(), QSize(70, 46));
    const AgentKind expected[] = {AgentKind::codex, AgentKind::zsh, AgentKind::claude};
    // The same tile pointer is clicked three times, so switching the agent must keep the widget
    // and not build a new one. The third click brings the seat back to Claude Code.
    for (AgentKind agent : expected) {
        QTest::mouseClick(tile, Qt::LeftButton);
        EXPECT_EQ(view->seats()[2], agent);
    }
    click("composer-all-terminal");
    EXPECT_EQ(view->seats(), QList<AgentKind>(4, AgentKind::zsh));
    click("composer-all-codex");
    EXPECT_EQ(view->seats(), QList<AgentKind>(4, AgentKind::codex));
    click("composer-all-claude");
    EXPECT_EQ(view->seats(), QList<AgentKind>(4, AgentKind::claude));
}

TEST_F(Composer, BypassIsOfferedOnlyWhenAPermissionPreferenceIsOn) {
    struct Case {
        const char* name;
        // Empty means that the key is not stored at all, which is a different case from a stored
        // false; both must leave the mode out.
        std::optional<bool> claudeBypass, codexYolo;
        int modes;
    };
    const Case cases[] = {
        {"neither stored", {}, {}, 4},
        {"both off", false, false, 4},
        {"claude bypass", true, false, 5},
        {"codex yolo", {}, true, 5},
    };
    for (const Case& c : cases) {
        // The cases share one preferences object, so what the previous case stored has to go
        // before the next composer is made.
        defaults->removeAll();
        if (c.claudeBypass) defaults->set(TeamComposerView::allowClaudeBypassKey, *c.claudeBypass);
        if (c.codexYolo) defaults->set(TeamComposerView::allowCodexYoloKey, *c.codexYolo);
        TeamComposerView composer(model.get(), nullptr, defaults);
        EXPECT_EQ(composer.availableModes().size(), c.modes) << c.name;
        EXPECT_EQ(composer.modePicker()->count(), c.modes) << c.name;
        EXPECT_EQ(composer.modePicker()->itemText(0), "Default") << c.name;
        if (c.modes == 5) {
            // The extra mode comes last, so the other four keep their positions in the picker.
            EXPECT_EQ(composer.modePicker()->itemText(4), "Bypass / YOLO") << c.name;
        }
    }
}

TEST_F(Composer, TheModeGivesEachSeatItsPermissionModeReadAtLaunch) {
    using P = PermissionMode;
    struct Case {
        const char* name;
        Mode mode;
        // The values at the time of launching, which may differ from those the composer was opened
        // with.
        bool claudeBypass, codexYolo;
        QList<std::optional<P>> expected;  // for Claude Code, Codex, Terminal
    };
    // Accept edits, plan and auto reach Claude Code alone. Bypass is decided for each agent by its
    // own preference, and with both off no seat gets a mode. The terminal has none in any case,
    // and the default mode gives none even with both preferences on.
    const Case cases[] = {
        {"default", Mode::standard, true, true, {std::nullopt, std::nullopt, std::nullopt}},
        {"accept edits", Mode::acceptEdits, false, false, {P::acceptEdits, std::nullopt, std::nullopt}},
        {"plan", Mode::plan, false, false, {P::plan, std::nullopt, std::nullopt}},
        {"auto", Mode::autoMode, false, false, {P::autoMode, std::nullopt, std::nullopt}},
        {"bypass, codex only", Mode::autoApprove, false, true, {std::nullopt, P::bypassPermissions, std::nullopt}},
        {"bypass, claude only", Mode::autoApprove, true, false, {P::bypassPermissions, std::nullopt, std::nullopt}},
        {"bypass, both off", Mode::autoApprove, false, false, {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        // Bypass has to be on offer while the composer is built and the mode is set, even in the
        // cases that switch it off again before the seats are read.
        defaults->set(TeamComposerView::allowClaudeBypassKey, true);
        TeamComposerView composer(model.get(), nullptr, defaults);
        composer.setSeatCount(3);
        composer.cycleSeat(1);
        composer.cycleSeat(2);
        composer.cycleSeat(2);
        composer.setMode(c.mode);
        // Turned on or off while the composer is open: launching reads them now.
        defaults->set(TeamComposerView::allowClaudeBypassKey, c.claudeBypass);
        defaults->set(TeamComposerView::allowCodexYoloKey, c.codexYolo);
        const QList<TeamSeat> seats = composer.teamSeats();
        // Stops before the seats are indexed below.
        ASSERT_EQ(seats.size(), 3) << c.name;
        EXPECT_EQ(agentsOf(seats), (QList<AgentKind>{AgentKind::claude, AgentKind::codex, AgentKind::zsh})) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(seats[i].permissionMode, c.expected[i]) << c.name << " seat " << i;
    }
}

TEST_F(Composer, PlanOnClaudeCodexTerminalLaunchesPlanNoneNone) {
    view->setSeatCount(3);
    view->cycleSeat(1);
    view->cycleSeat(2);
    view->cycleSeat(2);
    view->modePicker()->setCurrentIndex(view->modePicker()->findText("Plan"));
    // Changing the index from code does not emit activated, which QComboBox reserves for a choice
    // by the user, so the test emits it itself.
    Q_EMIT view->modePicker()->activated(view->modePicker()->currentIndex());
    EXPECT_EQ(view->mode(), Mode::plan);
    click("composer-launch");
    ASSERT_EQ(shown().consoles.size(), 3);
    EXPECT_EQ(shown().consoles[0].permissionMode, PermissionMode::plan);
    EXPECT_EQ(shown().consoles[1].permissionMode, std::nullopt);
    EXPECT_EQ(shown().consoles[2].permissionMode, std::nullopt);
}

TEST_F(Composer, ReturnInTheNameFieldDoesNotLaunchAndAnEmptyNameIsPassedOn) {
    QList<QString> launchedNames;
    QObject::connect(view.get(), &TeamComposerView::launched, view.get(),
                     [&](const QString& name, TeamRole, const QList<TeamSeat>&) { launchedNames.append(name); });
    view->show();
    view->nameField()->setFocus();
    view->nameField()->clear();
    // Sent with the focus in the field and the name empty. The launched signal, the board's teams
    // and the button's missing shortcut together show that Return has no way to launch.
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    EXPECT_TRUE(launchedNames.isEmpty());
    EXPECT_TRUE(shown().teams.isEmpty());
    EXPECT_TRUE(view->launchButton()->isEnabled());
    EXPECT_TRUE(view->launchButton()->shortcut().isEmpty());

    view->launch();
    // A null and an empty QString compare equal, so this asks for exactly one launch with an empty
    // name.
    EXPECT_EQ(launchedNames, QList<QString>{QString()});
    // The planner names a blank team; the composer passed the name on as typed.
    EXPECT_EQ(shown().teams.size(), 1);
}

TEST_F(Composer, TheFleetOpensAndClosesTheComposerAndEscapeClosesTheFleetsFlag) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    // From here on the flag decides whether the window has a composer. The fixture's own view is
    // not a child of this window, so the searches below find only the one made for the flag.
    TeamComposerView::followFleet(*model, &window);
    model->fleet().setComposerOpen(true);
    TeamComposerView* shownComposer = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        shownComposer = window.findChild<TeamComposerView*>();
        return shownComposer && shownComposer->isVisible();
    }));
    EXPECT_EQ(shownComposer->name(), "Team");
    EXPECT_EQ(shownComposer->findChild<QLineEdit*>("composer-name")->placeholderText(), "Name");
    QTest::keyClick(shownComposer, Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !model->fleet().composerOpen(); }));
    // The flag and the widget are awaited separately, since the widget may leave the window later
    // than the flag changes.
    EXPECT_TRUE(pumpUntil([&] { return window.findChild<TeamComposerView*>() == nullptr; }));

    // Each showing starts afresh; the flag turning false closes it.
    model->fleet().setComposerOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return window.findChild<TeamComposerView*>() != nullptr; }));
    EXPECT_EQ(window.findChild<TeamComposerView*>()->seats().size(), 4);
    model->fleet().setComposerOpen(false);
    EXPECT_TRUE(pumpUntil([&] { return window.findChild<TeamComposerView*>() == nullptr; }));
}
