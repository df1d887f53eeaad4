/*
 * Checks how a new team is laid out and planned onto a board. TeamLayout is tested on bare
 * geometry: seat counts become rows, rows become card rectangles, and a frame goes round them.
 * TeamPlanner is then tested through whole plans, which add names, colours, ids and a free place
 * on a Workspace. Both share the same spacing, 24 between cards, 20 at the sides and bottom of the
 * frame and 54 on top, so changing one of these moves expected numbers in both halves.
 */
#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/TeamPlanner.h"
#include "CobaltineKit/Records/Workspace.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace cobaltine;

namespace {

// Eight distinct entries, so a test can tell a colour that wrapped round from one that did not.
const QStringList palette{"#c0", "#c1", "#c2", "#c3", "#c4", "#c5", "#c6", "#c7"};
// A fixed time, so that createdAt can be compared exactly.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);

// Sets just the id, name and frame. Those matter to planning through the names already taken and
// the space already filled; other fields keep the record's defaults.
ConsoleRecord consoleAt(const QString& name, const QRectF& frame) {
    ConsoleRecord console;
    console.id = QUuid::createUuid();
    console.name = name;
    console.frame = BoardRect::fromRect(frame);
    return console;
}

// The values follow the order of TeamRecord's fields, so a reordering there has to be repeated
// here.
TeamRecord teamNamed(const QString& name, const QRectF& frame = {}) {
    return TeamRecord{QUuid::createUuid(), name, TeamRole::general, BoardRect::fromRect(frame), now, {}};
}

// All seats are alike, for tests where their number matters and not who sits in them.
TeamRequest seats(qsizetype count, const QString& name = "Crew") {
    return TeamRequest{name, TeamRole::backend, QList<TeamSeat>(count, TeamSeat{AgentKind::claude, std::nullopt})};
}

// Fixes the folder, palette and time, and by default plans around the origin with no visible area.
// The parameter order differs from TeamPlanner::plan, where the visible area comes before the
// point.
TeamPlan planOn(const Workspace& board, const TeamRequest& request, const QPointF& point = {0, 0},
                const std::optional<QRectF>& visible = std::nullopt) {
    return TeamPlanner::plan(request, board, visible, "/work/app", point, palette, now);
}

}  // namespace

TEST(TeamLayout, Rows) {
    // The index is the seat count, from 0 to 14. Up to three cards share a row, four make two rows
    // of two, and from ten on rows hold up to four. Zero and negative counts are treated as one
    // card, and anything above twelve as twelve.
    const QList<QList<int>> expected{{1},       {1},       {2},       {3},       {2, 2},
                                     {3, 2},    {3, 3},    {3, 3, 1}, {3, 3, 2}, {3, 3, 3},
                                     {4, 3, 3}, {4, 4, 3}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}};
    for (qsizetype n = 0; n < expected.size(); ++n) EXPECT_EQ(TeamLayout::rows(n), expected[n]) << n;
    EXPECT_EQ(TeamLayout::rows(-1), QList<int>{1});
    // Five cards make rows of 3 and 2: the width is 3 * 640 + 2 * 24 = 1968 and the height 2 * 420
    // + 24 = 864.
    EXPECT_EQ(TeamLayout::cardsSize(5, {640, 420}), QSizeF(1968, 864));
    EXPECT_EQ(TeamLayout::cardsSize(0, {640, 420}), QSizeF(640, 420));
    EXPECT_EQ(TeamLayout::cardsSize(12, {100, 50}), QSizeF(472, 198));
}

TEST(TeamLayout, FiveCardsAtTheOrigin) {
    const QList<QRectF> frames = TeamLayout::cardFrames(5, {640, 420}, {0, 0});
    // The second row is 2 * 640 + 24 = 1304 wide, so it is centred by starting at (1968 - 1304) /
    // 2 = 332. Its top is 420 + 24 = 444.
    const QList<QRectF> expected{
        {0, 0, 640, 420}, {664, 0, 640, 420}, {1328, 0, 640, 420}, {332, 444, 640, 420}, {996, 444, 640, 420}};
    EXPECT_EQ(frames, expected);
    // The block of 1968 by 864 grows by 20 left, right and below and by 54 above, giving 2008 by
    // 938. Without cards there is nothing to surround, so the result is nullopt.
    EXPECT_EQ(TeamLayout::frame(frames), QRectF(-20, -54, 2008, 938));
    EXPECT_EQ(TeamLayout::frame({}), std::nullopt);
    // Rows are centred without rounding, and the block may start anywhere.
    EXPECT_EQ(TeamLayout::cardFrames(3, {10, 10}, {0.5, 1}).first(), QRectF(0.5, 1, 10, 10));
    // Seven cards make rows of 3, 3 and 1. The block is 3 * 5 + 2 * 24 = 63 wide, which puts the
    // lone card at (63 - 5) / 2 = 29, and two rows down is 2 * (5 + 24) = 58.
    EXPECT_EQ(TeamLayout::cardFrames(7, {5, 5}, {0, 0}).last(), QRectF(29, 58, 5, 5));
}

// The centre of the card decides, not how much of it overlaps. Including minimum but not maximum
// edges means that a point on the border of two touching teams belongs to one of them.
TEST(TeamLayout, TeamOfADroppedCard) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    const QList<QPair<QUuid, QRectF>> teams{{a, {0, 0, 100, 100}}, {b, {50, 50, 100, 100}}};
    const struct {
        QPointF centre;
        std::optional<QUuid> expected;
    } cases[] = {
        {{25, 25}, a},
        {{75, 75}, b},  // overlap: the later team wins
        {{125, 125}, b},
        {{0, 0}, a},                 // minimum edges are inside
        {{150, 100}, std::nullopt},  // maximum edges are not
        {{100, 10}, std::nullopt},
        {{-1, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Shifted by half the card's size so that its centre lands exactly on the point from the
        // table.
        const QRectF card(c.centre - QPointF(5, 5), QSizeF(10, 10));
        EXPECT_EQ(TeamLayout::team(card, teams), c.expected) << c.centre.x() << "," << c.centre.y();
    }
    EXPECT_EQ(TeamLayout::team({0, 0, 10, 10}, {}), std::nullopt);
}

TEST(TeamLayout, HeaderText) {
    using S = ConsoleState;
    const QString dot = QStringLiteral(" \u00B7 ");
    // Paused consoles are taken out of the idle count: two are ready and one is paused, so one
    // idle remains. needsYou and error both count as waiting. The name is put in capitals, and the
    // parts add up to the six states passed in.
    EXPECT_EQ(TeamLayout::summary("api", {S::working, S::needsYou, S::error, S::ready, S::ready, S::exited}, 1),
              QStringList({"API", "1 working", "2 waiting", "1 idle", "1 paused", "1 stopped"}).join(dot));
    EXPECT_EQ(TeamLayout::summary("Review", {S::ready, S::ready, S::ready}, 0), "REVIEW" + dot + "3 idle");
    // Both ready consoles are paused, which brings idle to zero, and parts at zero are dropped.
    EXPECT_EQ(TeamLayout::summary("Review", {S::ready, S::ready}, 2), "REVIEW" + dot + "2 paused");
    EXPECT_EQ(TeamLayout::summary("empty", {}, 0), QStringLiteral("EMPTY"));
}

TEST(TeamPlanner, UniqueName) {
    EXPECT_EQ(TeamPlanner::uniqueName("Team", {}), QStringLiteral("Team"));
    EXPECT_EQ(TeamPlanner::uniqueName("Team", {"Team"}), QStringLiteral("Team 2"));
    // The search goes up from 2 until a number is free, whatever the order of the existing names.
    // Comparison is exact, so the next line's "team" and " Team" leave "Team" available.
    EXPECT_EQ(TeamPlanner::uniqueName("Team", {"Team 2", "Team", "Team 3"}), QStringLiteral("Team 4"));
    EXPECT_EQ(TeamPlanner::uniqueName("Team", {"team", " Team"}), QStringLiteral("Team"));
}

// A wish made of nothing but whitespace falls back to "Team". Any other wish is kept as typed,
// spaces included, which is why "  Ops  " does not clash with "Ops". Either way the result is then
// made unique among the board's teams.
TEST(TeamPlanner, TeamNames) {
    const struct {
        const char* wished;
        QStringList existing;
        const char* expected;
    } cases[] = {
        {"   ", {}, "Team"},
        {"", {"Team"}, "Team 2"},
        {"\t\n ", {"Team", "Team 2"}, "Team 3"},
        {"  Ops  ", {"Ops"}, "  Ops  "},
        {"Ops", {"Ops"}, "Ops 2"},
    };
    for (const auto& c : cases) {
        Workspace board = Workspace::create("Main", "/work/app");
        // The old teams are spread out at x 5000, away from the planned spot, because just their
        // names matter here.
        for (const QString& name : c.existing)
            board.teams.append(teamNamed(name, {5000, 5000.0 * qreal(board.teams.size()), 10, 10}));
        EXPECT_EQ(planOn(board, seats(1, c.wished)).team.name, QString(c.expected)) << c.wished;
    }
}

TEST(TeamPlanner, PlansTheConsolesOfATeam) {
    Workspace board = Workspace::create("Main", "/work/app");
    // Zarnel and Vask are the first and third default names, so the plan has to step over a gap
    // and not simply continue after the last one taken. Their frames lie far from the origin and
    // do not affect the placement.
    board.consoles = {consoleAt("Zarnel", {5000, 5000, 640, 420}), consoleAt("Vask", {6000, 5000, 640, 420})};
    TeamRequest request{
        "Crew",
        TeamRole::security,
        {{AgentKind::codex, PermissionMode::plan}, {AgentKind::zsh, std::nullopt}, {AgentKind::claude, std::nullopt}}};
    const TeamPlan plan = planOn(board, request);

    EXPECT_FALSE(plan.team.id.isNull());
    EXPECT_EQ(plan.team.role, TeamRole::security);
    EXPECT_EQ(plan.team.createdAt, now);
    EXPECT_TRUE(plan.team.extra.isEmpty());
    // Fatal because the checks further down index the consoles directly.
    ASSERT_EQ(plan.consoles.size(), 3);
    QStringList names;
    for (qsizetype k = 0; k < plan.consoles.size(); ++k) {
        const ConsoleRecord& console = plan.consoles[k];
        SCOPED_TRACE(k);
        EXPECT_FALSE(console.id.isNull());
        // Seats and consoles correspond by index, and a seat without a permission mode has to stay
        // without one.
        EXPECT_EQ(console.agent, request.seats[k].agent);
        EXPECT_EQ(console.permissionMode, request.seats[k].permissionMode);
        EXPECT_EQ(console.cwd, QStringLiteral("/work/app"));
        EXPECT_EQ(console.createdAt, now);
        EXPECT_EQ(console.lastState, ConsoleState::ready);
        EXPECT_EQ(console.teamId, plan.team.id);
        // A planned console has not been started, so it must not carry a session, a session to
        // resume or an account.
        EXPECT_EQ(console.sessionId, std::nullopt);
        EXPECT_EQ(console.resumeSessionId, std::nullopt);
        EXPECT_EQ(console.claudeAccountId, std::nullopt);
        EXPECT_TRUE(console.extra.isEmpty());
        EXPECT_EQ(console.frame.rect().size(), QSizeF(640, 420));
        names.append(console.name);
    }
    // Default names continue past the ones on the board.
    EXPECT_EQ(names, (QStringList{"Quobin", "Ondrel", "Fennix"}));
    EXPECT_EQ(QSet<QUuid>({plan.consoles[0].id, plan.consoles[1].id, plan.consoles[2].id}).size(), 3);

    // The frame sits round the cards, header band on top.
    const QRectF teamFrame = plan.team.frame.rect();
    EXPECT_EQ(plan.consoles[0].frame.rect().topLeft(), teamFrame.topLeft() + QPointF(20, 54));
    // This comes to 2008 by 494. Centred on the origin it would start at (-1004, -247), which
    // rounds to (-1000, -240) in steps of 20.
    EXPECT_EQ(teamFrame.size(), QSizeF(3 * 640 + 2 * 24 + 40, 420 + 74));
    // Placed near the point: the start rect centred on it, rounded to 20.
    EXPECT_EQ(teamFrame.topLeft(), QPointF(-1000, -240));
}

// Seats beyond the twelfth are dropped, not refused, so callers can get fewer consoles than they
// asked for.
TEST(TeamPlanner, ThirteenSeatsGiveTwelveConsoles) {
    const TeamPlan plan = planOn(Workspace::create("Main", "/work/app"), seats(13));
    ASSERT_EQ(plan.consoles.size(), 12);
    EXPECT_EQ(plan.team.frame.rect().size(), QSizeF(4 * 640 + 3 * 24 + 40, 3 * 420 + 2 * 24 + 74));
    QSet<QString> names;
    for (const ConsoleRecord& console : plan.consoles) names.insert(console.name);
    EXPECT_EQ(names.size(), 12);
    // Rows hold four cards, so index 4 opens the second row, one card height plus one gap lower:
    // 420 + 24.
    EXPECT_EQ(plan.consoles[4].frame.rect().top() - plan.consoles[0].frame.rect().top(), 444);

    // No seats: a frame for one card and no consoles.
    const TeamPlan empty = planOn(Workspace::create("Main", "/work/app"), seats(0));
    EXPECT_TRUE(empty.consoles.isEmpty());
    // One card of 640 by 420 plus the margins, 40 across and 74 down.
    EXPECT_EQ(empty.team.frame.rect().size(), QSizeF(680, 494));
}

// The colour index is the number of consoles on the board plus the seat's index, wrapped at the
// palette's length. With 7 on the board the second seat gets 8 % 8 = 0, which is "#c0".
TEST(TeamPlanner, ColoursContinueAfterTheBoardsConsoles) {
    const struct {
        int existing;
        QStringList expected;
    } cases[] = {
        {0, {"#c0", "#c1", "#c2", "#c3"}},
        {3, {"#c3", "#c4", "#c5", "#c6"}},
        {7, {"#c7", "#c0", "#c1", "#c2"}},
    };
    for (const auto& c : cases) {
        Workspace board = Workspace::create("Main", "/work/app");
        for (int i = 0; i < c.existing; ++i)
            board.consoles.append(consoleAt("c" + QString::number(i), {8000.0 * i, 9000, 10, 10}));
        QStringList colours;
        for (const ConsoleRecord& console : planOn(board, seats(4)).consoles) colours.append(console.colorDot);
        EXPECT_EQ(colours, c.expected) << c.existing;
    }
    // Without a palette the record's default colour stands.
    const TeamPlan plan = TeamPlanner::plan(seats(2), Workspace::create("Main", "/"), std::nullopt, "/", {}, {}, now);
    EXPECT_EQ(plan.consoles[1].colorDot, ConsoleRecord::defaultColorDot);
}

TEST(TeamPlanner, KeepsClearOfTheBoardAndInsideIt) {
    Workspace board = Workspace::create("Main", "/work/app");
    // A team of two is 1344 by 494, so centred on the origin it would cover this console and reach
    // into the old team. The planner is forced to look for another spot.
    board.consoles = {consoleAt("Zarnel", {-300, -200, 640, 420})};
    board.teams = {teamNamed("Old", {400, -200, 300, 300})};
    OrchestratorRecord orchestrator;
    orchestrator.frame = BoardRect::fromRect({-1200, -600, 400, 400});
    board.orchestrators = {orchestrator};

    // Growing each taken frame by 10 means the check asks for a gap and not merely for no overlap.
    // Consoles, teams and orchestrators all count as taken space.
    const QRectF spot = planOn(board, seats(2)).team.frame.rect();
    for (const QRectF& taken : {board.consoles[0].frame.rect(), board.teams[0].frame.rect(), orchestrator.frame.rect()})
        EXPECT_FALSE(spot.intersects(taken.adjusted(-10, -10, 10, 10))) << spot.x() << "," << spot.y();

    // With a visible rect the team lands on screen.
    const QRectF visible(2000, 3000, 4000, 3000);
    // The point (0, 0) lies outside the visible area, so landing inside it shows that the visible
    // area takes priority over the point.
    const QRectF shown = planOn(board, seats(2), {0, 0}, visible).team.frame.rect();
    EXPECT_GE(shown.left(), visible.left());
    EXPECT_GE(shown.top(), visible.top());
    EXPECT_LT(shown.left(), visible.right());

    // Far off the board, the team is pulled back inside it.
    const QRectF pulled = planOn(board, seats(12), {50000, -50000}).team.frame.rect();
    EXPECT_TRUE(BoardBounds::rect().contains(pulled)) << pulled.x() << "," << pulled.y();
    EXPECT_EQ(pulled.right(), BoardBounds::rect().right());
    EXPECT_EQ(pulled.top(), BoardBounds::rect().top());
}
