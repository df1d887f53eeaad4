/*
 * Checks the path of a message typed to an orchestrator: text is sorted into broadcast, direct,
 * command or empty, names are resolved to fleet members, and a delivery plan says who receives it
 * and who is skipped. Each step is tested by itself with hand-made members, so no running console
 * is needed. The results are order-sensitive throughout, since names, members and skips are
 * compared as lists. A seeded random run checks the rules that must hold for direct messages
 * however oddly they are typed.
 */
#include "CobaltineKit/Orchestrator/OrchestratorRouter.h"

#include "support/FleetFixtures.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace cobaltine;
using Input = OrchestratorInput;
using testsupport::fleetId;
using testsupport::kBoard;
using testsupport::kCrew;
using testsupport::member;
using testsupport::kOtherBoard;
using testsupport::kSolo;
using testsupport::team;

namespace {

// This team appears in the resolver test with no member carrying its id, which separates a known
// but empty team from an unknown name.
const QUuid kEmpty = fleetId(802);

// "Back" is a prefix of "Back End", which forces the router to try the longer name first. With the
// shorter one first, "@back end ship it" would go to "Back" with "end ship it" as its message.
const QStringList kRouterNames{"Zarnel", "Quobin", "Back", "Back End", "Vask"};

// Names are joined with bars and the text is quoted, so an empty name, a trailing space or a wrong
// split can be seen in a failure message.
std::string show(const Input& input) {
    // Indexed by the numeric value of the kind, so these words must stay in the order of the
    // enumerators. A new kind needs an entry here, or the lookup runs past the end of the array.
    static const char* kinds[] = {"broadcast", "direct", "command", "empty"};
    return std::string(kinds[int(input.kind)]) + " [" + input.names.join("|").toStdString() + "] \"" +
           input.text.toStdString() + "\"";
}

// Reduces members to their names while keeping order and duplicates, so a comparison also catches
// a wrong sequence or a member listed twice.
QStringList namesOf(const QList<FleetMember>& members) {
    QStringList names;
    for (const FleetMember& m : members) names.append(m.name);
    return names;
}

}  // namespace

namespace cobaltine {
// GoogleTest finds this overload through the argument's namespace, which is why the unnamed
// namespace is closed around it. Inside that namespace it would not be found, and failures would
// print raw bytes or a default form.
void PrintTo(const OrchestratorInput& input, std::ostream* out) { *out << show(input); }
}  // namespace cobaltine

namespace {

// The predicate's answer is part of each case, so the router is tested without the real command
// grammar. Rows such as "> hello" set it to true to show that a marker outranks it.
TEST(OrchestratorRouter, ParsesEachKindOfInput) {
    struct Case {
        const char* name;
        QString text;
        bool predicate;
        Input expected;
    };
    // A number after a known name joins it only when it stands alone: "@Zarnel 2 fix it" addresses
    // "Zarnel 2", while in "@Zarnel 2nd try" the digits belong to the message. Unknown names are
    // kept as typed and not rejected, and "@" alone gives one empty name, so the input still
    // counts as direct.
    const QList<Case> cases{
        {"blank", "", false, Input::nothing()},
        {"white space and line breaks", " \n\t \r\n", true, Input::nothing()},
        {"lone broadcast marker", ">", false, Input::broadcast("")},
        {"broadcast", "> hello", true, Input::broadcast("hello")},
        {"broadcast keeps a leading line break", ">\nhello there", false, Input::broadcast("\nhello there")},
        {"broadcast trims tabs", ">\t hi \t", false, Input::broadcast("hi")},
        {"command", "/spawn 2 claude", false, Input::command("spawn 2 claude")},
        {"lone command marker", "/", false, Input::command("")},
        {"outer white space goes first", "  \n> hi\n ", false, Input::broadcast("hi")},
        {"plain text the predicate takes", "  spawn 2 codex ", true, Input::command("spawn 2 codex")},
        {"plain text otherwise", "  fix the tests ", false, Input::broadcast("fix the tests")},
        {"direct by folded name", "@zarnel fix the tests", false, Input::direct({"Zarnel"}, "fix the tests")},
        {"direct with accents", "@ZÄRNEL go", false, Input::direct({"Zarnel"}, "go")},
        {"longest key first", "@back end ship it", false, Input::direct({"Back End"}, "ship it")},
        {"white-space runs inside a name", "@back    end ship it", false, Input::direct({"Back End"}, "ship it")},
        {"shorter name when the longer fails", "@back ship it", false, Input::direct({"Back"}, "ship it")},
        {"number after a name", "@Zarnel 2 fix it", false, Input::direct({"Zarnel 2"}, "fix it")},
        {"number then a comma", "@Zarnel 2, @Vask go", false, Input::direct({"Zarnel 2", "Vask"}, "go")},
        {"number glued to letters is text", "@Zarnel 2nd try", false, Input::direct({"Zarnel"}, "2nd try")},
        {"unknown name as typed", "@nobody hello", false, Input::direct({"nobody"}, "hello")},
        {"colon keeps the name from matching", "@Zarnel: run it", false, Input::direct({"Zarnel:"}, "run it")},
        {"name alone", "@zarnel", false, Input::direct({"Zarnel"}, "")},
        {"at sign alone", "@", false, Input::direct({""}, "")},
        {"at sign then space", "@ hello", false, Input::direct({""}, "hello")},
        {"each name its own at sign", "@Zarnel, @Quobin run the tests", false,
         Input::direct({"Zarnel", "Quobin"}, "run the tests")},
        {"a name without at sign is text", "@Zarnel,Quobin run the tests", false,
         Input::direct({"Zarnel"}, "Quobin run the tests")},
        {"duplicates kept", "@vask @VASK hi", false, Input::direct({"Vask", "Vask"}, "hi")},
        {"message keeps inner at signs", "@vask mail a@b.c", false, Input::direct({"Vask"}, "mail a@b.c")},
        {"message over lines", "@vask first\nsecond", false, Input::direct({"Vask"}, "first\nsecond")},
    };
    for (const Case& c : cases) {
        // Records each call of the predicate. Its length shows how often the router asked, and its
        // content shows with what text.
        QStringList asked;
        const Input got = OrchestratorRouter::parse(c.text, kRouterNames, [&](const QString& text) {
            asked.append(text);
            return c.predicate;
        });
        EXPECT_EQ(got, c.expected) << c.name << ": " << show(got);
        // Asked only for plain text, and then with the trimmed text.
        const QString trimmed = c.text.trimmed();
        // The emptiness test must come first, because trimmed[0] is not valid on an empty string.
        // The three characters are the markers for broadcast, command and direct.
        const bool plain = !trimmed.isEmpty() && !QStringLiteral(">/@").contains(trimmed[0]);
        // Exactly one call is allowed for plain text and none for the rest. For "  spawn 2 codex "
        // the list must hold the single entry "spawn 2 codex".
        EXPECT_EQ(asked, plain ? QStringList{trimmed} : QStringList{}) << c.name;
    }
}

// With no names to match, the name stops at the first space or comma. A comma continues the list
// only when an at sign follows, so "@Back,@x  y" has two names, while in "@Back End,@x  y" the
// list has already ended at "End".
TEST(OrchestratorRouter, WithoutKnownNamesANameRunsToWhiteSpaceOrComma) {
    const Input got = OrchestratorRouter::parse("@Back End,@x  y", {}, {});
    EXPECT_EQ(got, Input::direct({"Back"}, "End,@x  y")) << show(got);
    const Input two = OrchestratorRouter::parse("@Back,@x  y", {}, {});
    EXPECT_EQ(two, Input::direct({"Back", "x"}, "y")) << show(two);
    // Names of equal key length keep their given order: console names come first.
    const Input tie = OrchestratorRouter::parse("@vask hi", {"VASK", "Vask"}, {});
    // Both names fold to the same key, so the first in the given list wins, even though "Vask"
    // might look closer to what was typed.
    EXPECT_EQ(tie, Input::direct({"VASK"}, "hi")) << show(tie);
}

// These checks hold for direct input in general and not for one expected result, so the pieces can
// be combined freely.
TEST(OrchestratorRouter, RandomInputAlwaysEndsWithASaneDirectMessage) {
    // Fixed seed: pieces of names, separators and digits in every order.
    const QStringList pieces{"@", "@", ",", " ", "\n", "\t", "Back", "End", "zarnel", "2", "12", "x", "é", ":", ">"};
    QRandomGenerator random(29);
    for (int round = 0; round < 3000; ++round) {
        // The leading at sign fixes the kind as direct for each round, whatever pieces follow,
        // including ">" which would mean a broadcast at the start.
        QString text = QStringLiteral("@");
        // The upper bound is exclusive, so one to eleven pieces are added.
        const int count = random.bounded(1, 12);
        for (int i = 0; i < count; ++i) text += pieces[random.bounded(int(pieces.size()))];
        const Input got = OrchestratorRouter::parse(text, kRouterNames, {});
        ASSERT_EQ(got.kind, Input::Kind::direct) << text.toStdString();
        ASSERT_GE(got.names.size(), 1) << text.toStdString();
        // Each name needs its own at sign, so there can be fewer names than signs but not more.
        // Signs inside the message account for the difference.
        EXPECT_LE(got.names.size(), text.count(QLatin1Char('@'))) << text.toStdString();
        // A message that began with an at sign or comma would mean the router stopped in the
        // middle of the name list.
        EXPECT_FALSE(got.text.startsWith(QLatin1Char('@'))) << text.toStdString();
        EXPECT_FALSE(got.text.startsWith(QLatin1Char(','))) << text.toStdString();
        // The emptiness check guards the index, as a name with no message after it is valid input.
        EXPECT_FALSE(!got.text.isEmpty() && got.text[0].isSpace()) << text.toStdString();
    }
}

// Four conditions meet here: the member is on the asked board, is not a plain shell, and is linked
// either by its own id or through its team.
TEST(OrchestratorRouter, LinkedMembersAreThoseOfTheBoardReachedDirectlyOrThroughTheirTeam) {
    OrchestratorRecord orchestrator;
    // The ids are deliberately out of member order. The result must follow the member list, so
    // Alpha comes before Gamma although 4 is linked before 1.
    orchestrator.linkedConsoleIds = {fleetId(4), fleetId(1), fleetId(3), fleetId(6)};
    orchestrator.linkedTeamIds = {kCrew};
    const QList<FleetMember> members{
        member(1, "Alpha"),
        member(2, "Beta", AgentKind::codex, kCrew),
        member(3, "Shell", AgentKind::zsh),
        member(4, "Gamma"),
        member(5, "Unlinked", AgentKind::claude, kSolo),
        member(6, "Far", AgentKind::claude, {}, kOtherBoard),
        member(7, "Team shell", AgentKind::zsh, kCrew),
        member(8, "Far crew", AgentKind::claude, kCrew, kOtherBoard),
    };
    // Beta is reached only through its team. Shell and Far are linked by id and still drop out,
    // one for its kind and the other for its board. The two remaining crew members drop out for
    // the same two reasons.
    EXPECT_EQ(namesOf(OrchestratorRouter::linkedMembers(orchestrator, kBoard, members)),
              (QStringList{"Alpha", "Beta", "Gamma"}));
    // An orchestrator with no links reaches nobody; empty links do not mean the whole board.
    EXPECT_TRUE(OrchestratorRouter::linkedMembers(OrchestratorRecord{}, kBoard, members).isEmpty());
}

// A name is tried against consoles before teams, and a member already chosen is not added again.
TEST(OrchestratorRouter, ResolvesNamesToConsolesThenTeamsOnceEach) {
    // The console "Crew" shares its name with a team and belongs to no team itself. Asking for
    // "crew" must therefore give that one console and not Alpha and Gamma.
    const QList<FleetMember> members{member(1, "Alpha", AgentKind::claude, kCrew), member(2, "Beta"),
                                     member(3, "Gamma", AgentKind::codex, kCrew), member(4, "Crew")};
    const QList<TeamRecord> teams{team(kCrew, "Crew"), team(kSolo, "Back End"), team(kEmpty, "Nobody Home")};
    struct Case {
        const char* name;
        QStringList names;
        QStringList resolved;
        QStringList unmatched;
    };
    const QList<Case> cases{
        {"one console", {"beta"}, {"Beta"}, {}},
        {"a console beats a team of the same name", {"crew"}, {"Crew"}, {}},
        {"a name given twice", {"Beta", "BETA"}, {"Beta"}, {}},
        {"an empty team between two consoles", {"gamma", "back end", "Alpha"}, {"Gamma", "Alpha"}, {}},
        {"unknown names as typed", {"Nobody", "Beta", "zed"}, {"Beta"}, {"Nobody", "zed"}},
        {"a team without members matches nothing and is not unmatched", {"nobody   home"}, {}, {}},
        {"nothing", {}, {}, {}},
    };
    // Resolved and unmatched are checked apart, because a team without members belongs to neither
    // list: its name was recognised, but it adds nobody.
    for (const Case& c : cases) {
        const auto [resolved, unmatched] = OrchestratorRouter::resolveNames(c.names, members, teams);
        EXPECT_EQ(namesOf(resolved), c.resolved) << c.name;
        EXPECT_EQ(unmatched, c.unmatched) << c.name;
    }
    // Through the team: its members in member order, skipping one already named.
    QList<TeamRecord> crew{team(kCrew, "The Crew")};
    // Gamma is named first and keeps that place. The team then adds only Alpha, although Alpha
    // precedes Gamma in the member list.
    const auto [viaTeam, none] = OrchestratorRouter::resolveNames({"gamma", "the crew"}, members, crew);
    EXPECT_EQ(namesOf(viaTeam), (QStringList{"Gamma", "Alpha"}));
    EXPECT_TRUE(none.isEmpty());
}

// Takes the member by value, so the fixture passed in is left as it was.
FleetMember withState(FleetMember m, ConsoleState state) {
    m.state = state;
    return m;
}

// A plan splits the members into recipients and skips, and sums up both in one line for the user.
TEST(OrchestratorRouter, PlansDeliveriesAndSaysSoInOneLine) {
    // Each member below departs from an eligible one in a single respect, so the phrase in the
    // summary can have only one cause.
    const FleetMember alpha = member(1, "Alpha");
    const FleetMember beta = member(2, "Beta", AgentKind::codex);
    FleetMember gamma = member(3, "Gamma");
    gamma.isPaused = true;
    const FleetMember quobin = withState(member(4, "Quobin"), ConsoleState::working);
    const FleetMember ondrel = member(5, "Ondrel", AgentKind::zsh);
    FleetMember stopped = member(6, "Stopped");
    stopped.isRunning = false;
    FleetMember asked = member(7, "Asked");
    asked.resumePending = true;
    FleetMember drafted = member(8, "Drafted");
    drafted.hasUnsentDraft = true;
    const FleetMember waiting = withState(member(9, "Waiting"), ConsoleState::needsYou);
    const FleetMember failed = withState(member(10, "Failed"), ConsoleState::error);
    const FleetMember exited = withState(member(11, "Exited"), ConsoleState::exited);

    struct Case {
        const char* name;
        QList<FleetMember> members;
        QStringList recipients;
        QString summary;
    };
    // Without skips the summary names a lone recipient or gives a count. With skips it adds the
    // total and up to three reasons, then folds the rest into a number: one sent out of six leaves
    // five skips, shown as three phrases and "+2 more". An empty member list has its own sentence,
    // distinct from "Sent to nobody", which means that members existed but none could receive.
    const QList<Case> cases{
        {"nobody", {}, {}, "Nothing linked yet"},
        {"one", {alpha}, {"Alpha"}, "Sent to Alpha"},
        {"several", {alpha, beta}, {"Alpha", "Beta"}, "Sent to 2"},
        {"one paused", {alpha, beta, gamma}, {"Alpha", "Beta"}, "Sent to 2 of 3 — Gamma is paused"},
        {"the example",
         {alpha, quobin, beta, gamma, ondrel},
         {"Alpha", "Beta"},
         "Sent to 2 of 5 — Quobin is working; Gamma is paused; Ondrel is a Terminal"},
        {"three skipped, none sent",
         {stopped, asked, drafted},
         {},
         "Sent to nobody — Stopped is not running; Asked is waiting for its resume answer; Drafted has an unsent "
         "brief"},
        {"four skipped",
         {waiting, failed, exited, gamma},
         {},
         "Sent to nobody — Waiting is waiting on you; Failed has an error; Exited has stopped; +1 more"},
        {"five skipped and one sent",
         {quobin, gamma, ondrel, stopped, asked, alpha},
         {"Alpha"},
         "Sent to 1 of 6 — Quobin is working; Gamma is paused; Ondrel is a Terminal; +2 more"},
    };
    for (const Case& c : cases) {
        const DeliveryPlan plan = OrchestratorRouter::plan(c.members);
        EXPECT_EQ(namesOf(plan.recipients), c.recipients) << c.name;
        EXPECT_EQ(plan.summary, c.summary) << c.name;
        // No member may be lost or counted twice between the two lists, including those the
        // summary hides behind "more".
        EXPECT_EQ(plan.recipients.size() + plan.skipped.size(), c.members.size()) << c.name;
        for (const DeliveryPlan::Skip& skip : plan.skipped) {
            EXPECT_NE(skip.reason.kind(), SendEligibility::Kind::eligible) << c.name;
            // The plan must report the member's own verdict unchanged, so that the rule for who
            // can receive has one source.
            EXPECT_EQ(skip.reason, skip.member.sendEligibility()) << c.name;
        }
    }
}

// The eligible member sits between two skipped ones, to show that removing it leaves the others in
// input order.
TEST(OrchestratorRouter, SkipsKeepTheirOrderAndReasons) {
    FleetMember paused = member(1, "Vask");
    paused.isPaused = true;
    const DeliveryPlan plan =
        OrchestratorRouter::plan({withState(member(2, "Quobin"), ConsoleState::working), member(3, "Zed"), paused});
    // Stops the test on a wrong size, as the lines below index both entries.
    ASSERT_EQ(plan.skipped.size(), 2);
    EXPECT_EQ(plan.skipped[0].reason, SendEligibility::busy(ConsoleState::working));
    EXPECT_EQ(plan.skipped[0].phrase(), "Quobin is working");
    EXPECT_EQ(plan.skipped[1].reason, SendEligibility::paused());
    EXPECT_EQ(plan.skipped[1].phrase(), "Vask is paused");
}

}  // namespace
