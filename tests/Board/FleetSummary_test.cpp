/*
 * Checks the functions that turn members, teams and orchestrators into what a fleet overview
 * shows: a filtered member list, a short elapsed time, a line of counts and the links between
 * cards. They are called as free functions on plain values, with no state carried from one call to
 * the next. Small builders supply records with numbered ids, so a link can be written down as a
 * pair of numbers.
 */
#include "CobaltineKit/Board/FleetSummary.h"

#include <gtest/gtest.h>

#include <QSet>

namespace FleetSummary = cobaltine::FleetSummary;
using cobaltine::ConsoleState;
using cobaltine::FleetCategory;
using cobaltine::FleetEdge;
using cobaltine::FleetMember;
using cobaltine::OrchestratorRecord;
using cobaltine::TeamRecord;

namespace {

// Gives the same id for the same number, which lets a record and a reference to it be built
// separately. Records that must stay distinct within a test need different numbers.
QUuid id(int n) { return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

// With the defaults the member is running and ready, which makes it idle and teamless; tests pass
// further arguments just where they need another category or a team.
FleetMember member(int n, const QString& name, std::optional<QUuid> team = std::nullopt,
                   ConsoleState state = ConsoleState::ready, bool running = true) {
    FleetMember m;
    m.id = id(n);
    m.name = name;
    m.teamId = team;
    m.state = state;
    m.isRunning = running;
    return m;
}

TeamRecord team(int n, const QString& name) {
    TeamRecord t;
    t.id = id(n);
    t.name = name;
    return t;
}

QStringList names(const QList<FleetMember>& members) {
    QStringList result;
    for (const FleetMember& m : members) result << m.name;
    return result;
}

}  // namespace

// A query matches in two ways, against the member's name or its team's name: as a run of letters
// anywhere, or as word starts in neighbouring words. So "ob ka" is found inside "Bob Kane", and
// "bo ka" fits because Bob starts with "bo" and the next word with "ka". "Kane Bob" has the same
// words in the wrong order and fails.
TEST(FleetSummary, MatchingIsOnePhraseOverNamesAndTeamNames) {
    const QList<TeamRecord> teams = {team(100, QStringLiteral("Frontend Crew"))};
    const QList<FleetMember> members = {
        member(1, QStringLiteral("Bob Kane"), id(100), ConsoleState::working),
        member(2, QStringLiteral("Kane Bob"), id(200)),  // its team is not among the teams
        member(3, QStringLiteral("\u00C9mile Zola"), std::nullopt, ConsoleState::needsYou),
        member(4, QStringLiteral("Old shell"), std::nullopt, ConsoleState::ready, false),
    };
    struct Case {
        const char* name;
        std::optional<FleetCategory> category;
        QString query;
        QList<TeamRecord> teams;
        QStringList expected;
    };
    // Taken from the input list, so the rows that expect everyone also check that the order is
    // kept.
    const QStringList everyone = names(members);
    const std::vector<Case> cases = {
        {"bo ka matches Bob Kane and not Kane Bob", std::nullopt, "bo ka", teams, {"Bob Kane"}},
        {"word starts must follow one another", std::nullopt, "bo zo", teams, {}},
        {"letters from inside the name", std::nullopt, "ob ka", teams, {"Bob Kane"}},
        {"the phrase may not be longer than the name", std::nullopt, "ka bo x", teams, {}},
        {"word starts in a team's name", std::nullopt, "fr cr", teams, {"Bob Kane"}},
        {"case and extra blanks do not matter", std::nullopt, "  BO   KA ", teams, {"Bob Kane"}},
        {"accents do not matter", std::nullopt, "emile", teams, {"\u00C9mile Zola"}},
        {"an accented query matches too", std::nullopt, "\u00C9MILE", teams, {"\u00C9mile Zola"}},
        {"an empty query matches everyone in order", std::nullopt, "", teams, everyone},
        {"a query of blanks is empty", std::nullopt, "   \t", teams, everyone},
        {"a team's name matches its members", std::nullopt, "crew", teams, {"Bob Kane"}},
        {"without the teams, team names don't match", std::nullopt, "crew", {}, {}},
        {"an unknown team leaves its member to its own name", std::nullopt, "kane", teams, {"Bob Kane", "Kane Bob"}},
        {"the category filters first", FleetCategory::working, "", teams, {"Bob Kane"}},
        {"category and query together", FleetCategory::idle, "bob", teams, {"Kane Bob"}},
        {"a stopped console is finished", FleetCategory::finished, "", teams, {"Old shell"}},
        {"nothing matches", std::nullopt, "zz", teams, {}},
    };
    for (const Case& c : cases) {
        // Members are compared by name, so the names in the list above have to stay distinct for a
        // failure to show who was wrongly kept or dropped.
        EXPECT_EQ(names(FleetSummary::matching(members, c.category, c.query, c.teams)), c.expected) << c.name;
    }
}

TEST(FleetSummary, ElapsedIsShortAndTruncated) {
    struct Case {
        const char* name;
        qint64 milliseconds;
        const char* text;
    };
    // Below an hour a single unit is shown, from an hour up the two largest, and the rest is cut
    // off, never rounded up. 90,061 seconds are 1 day, 1 hour, 1 minute and 1 second, so the text
    // is "1d 1h". A zero second unit stays, as in "1h 0m". The cast in the row of many days makes
    // the product 64-bit, as it would overflow an int. An end before the start counts as zero.
    const std::vector<Case> cases = {
        {"zero", 0, "0s"},
        {"59 seconds", 59000, "59s"},
        {"almost a minute is truncated", 59999, "59s"},
        {"a minute", 60000, "1m"},
        {"just under an hour", 3599000, "59m"},
        {"an hour", 3600000, "1h 0m"},
        {"just under a day", 86399000, "23h 59m"},
        {"a day", 86400000, "1d 0h"},
        {"90,061 seconds", 90061000, "1d 1h"},
        {"many days, no grouping", qint64(100000) * 86400000 + 3600000, "100000d 1h"},
        {"negative", -5000, "0s"},
        {"just negative", -500, "0s"},
    };
    // A fixed start makes each result depend on the added milliseconds alone, not on when the test
    // runs.
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (const Case& c : cases) {
        EXPECT_EQ(FleetSummary::elapsed(since, since.addMSecs(c.milliseconds)), QString::fromLatin1(c.text)) << c.name;
    }
}

TEST(FleetSummary, CountsLine) {
    const auto working = [](int n) { return member(n, QStringLiteral("w"), std::nullopt, ConsoleState::working); };
    const auto idle = [](int n) { return member(n, QStringLiteral("i")); };
    struct Case {
        const char* name;
        qint64 orchestrators;
        qint64 teams;
        QList<FleetMember> members;
        const char* line;
    };
    // Orchestrators and teams are left out at zero or below, but the working count stays even at
    // 0. Each noun takes its singular at exactly 1. An empty member list replaces the whole line,
    // even with 2 orchestrators and 3 teams.
    const std::vector<Case> cases = {
        {"everything",
         1,
         2,
         {working(1), working(2), working(3), idle(4), idle(5)},
         "1 orchestrator \u00B7 2 teams \u00B7 5 consoles \u00B7 3 working"},
        {"only consoles", 0, 0, {idle(1)}, "1 console \u00B7 0 working"},
        {"plurals", 2, 1, {idle(1), working(2)}, "2 orchestrators \u00B7 1 team \u00B7 2 consoles \u00B7 1 working"},
        {"no consoles, whatever else there is", 2, 3, {}, "No consoles yet"},
        {"negative counts are left out", -1, -4, {idle(1)}, "1 console \u00B7 0 working"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FleetSummary::countsLine(c.orchestrators, c.teams, c.members), QString::fromUtf8(c.line)) << c.name;
    }
}

TEST(FleetSummary, EdgesSkipUnknownIdsAndRepeatDoubledLinks) {
    OrchestratorRecord first;
    first.id = id(1);
    // 999 and 998 belong to no record passed in, so they must yield no edge, while 100 is listed
    // twice and must yield two.
    first.linkedTeamIds = {id(100), id(999), id(100)};
    first.linkedConsoleIds = {id(10), id(998)};
    OrchestratorRecord second;
    second.id = id(2);
    second.linkedConsoleIds = {id(11)};
    const QList<TeamRecord> teams = {team(100, QStringLiteral("A")), team(101, QStringLiteral("B"))};
    // Member 11 names an unknown team, 997, so it gets no edge from a team but can still be
    // reached from the second orchestrator.
    const QList<FleetMember> members = {member(10, "x", id(100)), member(11, "y", id(997)), member(12, "z", id(101))};

    // The order is part of the contract: each orchestrator in turn with its teams and then its
    // consoles, followed by the edges from teams to their members.
    const QList<FleetEdge> expected = {
        {id(1), id(100), false}, {id(1), id(100), false},  {id(1), id(10), false},
        {id(2), id(11), false},  {id(100), id(10), false}, {id(101), id(12), false},
    };
    const QList<FleetEdge> edges = FleetSummary::edges({first, second}, teams, members);
    EXPECT_EQ(edges, expected);
    // Hashable over all three fields: the doubled link is one line in a set, a dashed one another.
    QSet<FleetEdge> set(edges.begin(), edges.end());
    // Six edges with one exact repeat leave five. The insert below differs from an existing edge
    // in the flag alone and must still count as new.
    EXPECT_EQ(set.size(), 5);
    set.insert({id(1), id(100), true});
    EXPECT_EQ(set.size(), 6);

    // With no teams or members given, every link of the first orchestrator points to something
    // unknown, so nothing is left.
    EXPECT_TRUE(FleetSummary::edges({first}, {}, {}).isEmpty());
}
