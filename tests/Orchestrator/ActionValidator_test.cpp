/*
 * Checks, row by row, how ActionValidator turns board actions into accepted actions with
 * identities and a summary, or into refusal texts. The tests of validate build a BoardContext with
 * board() or crowd(), pass it in with a list of actions and a flag for actions that come from the
 * assistant, and compare the accepted and rejected lists. The later tests call the matching,
 * resolving and phrasing functions directly, the matching ones on a prepared
 * ActionValidator::Board. The fixtures are constants and functions that return new values, so no
 * test depends on another or on run order.
 */
#include "CobaltineKit/Orchestrator/ActionValidator.h"

#include "support/ActionPrinting.h"
#include "support/FleetFixtures.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using A = BoardAction;
using R = ResolvedAction;
using testsupport::fleetId;
using testsupport::kBoard;
using testsupport::kCrew;
using testsupport::member;
using testsupport::kOtherBoard;
using testsupport::kSolo;
using testsupport::team;

namespace {

// No console carries this team identity, which lets the cases tell a team that exists but is empty
// from a name that matches nothing.
const QUuid kQuiet = fleetId(802);

// Five consoles on this board and one on another; the team Quiet has no consoles but shares its name with
// a console.
BoardContext board(std::optional<QUuid> selected = {}) {
    // The numbers and the order here are what the expected lists below are written against: claude
    // is 1 and 4, codex is 2 and 5, the Terminal is 3. Far belongs to kCrew but stands on
    // kOtherBoard, so a result for Crew that holds 6 means the board was not taken into account.
    // Adding or moving a member changes the expected order of "all" and the counts in the
    // summaries.
    return BoardContext{kBoard,
                        {member(1, "Alpha", AgentKind::claude, kCrew), member(2, "Bo", AgentKind::codex, kCrew),
                         member(3, "Tess", AgentKind::zsh), member(4, "Zarnel", AgentKind::claude, kSolo),
                         member(5, "Quiet", AgentKind::codex), member(6, "Far", AgentKind::claude, kCrew, kOtherBoard)},
                        {team(kCrew, "Crew"), team(kSolo, "Solo"), team(kQuiet, "Quiet")},
                        {"Dev HQ", "Full-Stack Team"},
                        selected};
}

// `count` Codex consoles and one Terminal.
BoardContext crowd(int count) {
    // The Terminal goes first, so callers that want Codex consoles alone drop it with
    // removeFirst(). It also makes the list one longer than `count`: crowd(9) holds ten members,
    // nine of which can receive a message.
    BoardContext context{kBoard, {member(100, "Shell", AgentKind::zsh)}, {}, {}, {}};
    for (int n = 1; n <= count; ++n) context.members.append(member(n, "C" + QString::number(n), AgentKind::codex));
    return context;
}

// Joining to one std::string gives readable failure output and lets a test check for no refusals
// by comparing with an empty string.
std::string texts(const QStringList& list) { return list.join(" | ").toStdString(); }

// Keeps the order of the accepted actions, so a comparison of summaries also checks their
// sequence.
QStringList summaries(const QList<ValidatedAction>& accepted) {
    QStringList result;
    for (const ValidatedAction& a : accepted) result.append(a.summary);
    return result;
}

// Every row goes through validate alone and as a local action, so a true needsConfirm in an
// expected value comes from the kind of action itself: ungroup, stop and close team. The whole
// ValidatedAction is compared, so a wrong identity, flag or summary each fails the row.
TEST(ActionValidator, ResolvesEveryCaseToIdentitiesWithItsSummary) {
    // `selected` comes last and has a default, so just the rows that depend on a selection spell
    // it out.
    struct Case {
        const char* name;
        BoardAction action;
        ValidatedAction expected;
        std::optional<QUuid> selected = {};
    };
    // A new team holds one seat per console, so a count of 3 is expected as three copies of this
    // seat, and 99 as twelve.
    const TeamSeat codexSeat{AgentKind::codex, std::nullopt};
    // Counts are brought into 1 to 12: 20 becomes 12, while 0 and -4 become 1. Repeats are treated
    // differently by action: moving tess, ZARNEL, Tess gives 3 and 4 once each, but unlinking
    // Zarnel, zarnel, codex gives 4, 4, 2, 5. Link and unlink keep consoles and teams in separate
    // lists, and "quiet" there means the team although a console has that name. Some summaries
    // keep the words as written ("Spawn 2 Codex in CREW"), others use the board's own spelling
    // ("Ungroup Solo").
    const QList<Case> cases{
        {"spawn into a team as written",
         {A::Spawn{AgentKind::codex, 2, "CREW"}},
         {{R::Spawn{AgentKind::codex, 2, kCrew}}, false, "Spawn 2 Codex in CREW"}},
        {"spawn count above the limit",
         {A::Spawn{AgentKind::claude, 20, {}}},
         {{R::Spawn{AgentKind::claude, 12, {}}}, false, "Spawn 12 Claude Code"}},
        {"spawn count zero",
         {A::Spawn{AgentKind::zsh, 0, {}}},
         {{R::Spawn{AgentKind::zsh, 1, {}}}, false, "Spawn 1 Terminal"}},
        {"spawn count negative",
         {A::Spawn{AgentKind::claude, -4, {}}},
         {{R::Spawn{AgentKind::claude, 1, {}}}, false, "Spawn 1 Claude Code"}},
        {"new team named after its role",
         {A::CreateTeam{{}, TeamRole::frontend, AgentKind::codex, 3}},
         {{R::CreateTeam{{"Frontend", TeamRole::frontend, {codexSeat, codexSeat, codexSeat}}}},
          false,
          "New team Frontend: 3 Codex"}},
        {"new team with an empty name keeps it",
         {A::CreateTeam{"", TeamRole::docs, AgentKind::codex, 99}},
         {{R::CreateTeam{{"", TeamRole::docs, QList<TeamSeat>(12, codexSeat)}}}, false, "New team : 12 Codex"}},
        {"move into a team",
         {A::AddToTeam{{"tess", "ZARNEL", "Tess"}, "crew"}},
         {{R::AddToTeam{{fleetId(3), fleetId(4)}, kCrew}}, false, "Move Tess, Zarnel into Crew"}},
        {"ungroup", {A::Ungroup{" solo "}}, {{R::Ungroup{kSolo}}, true, "Ungroup Solo (consoles stay)"}},
        {"link a team before a console of its name",
         {A::Link{{"quiet", "Zarnel"}}},
         {{R::Link{{fleetId(4)}, {kQuiet}}}, false, "Link quiet, Zarnel"}},
        {"unlink lists a console named twice twice",
         {A::Unlink{{"Zarnel", "zarnel", "codex"}}},
         {{R::Unlink{{fleetId(4), fleetId(4), fleetId(2), fleetId(5)}, {}}}, false, "Unlink Zarnel, zarnel, codex"}},
        {"link words",
         {A::Link{{"codex", "claude"}}},
         {{R::Link{{fleetId(2), fleetId(5), fleetId(1), fleetId(4)}, {}}}, false, "Link codex, claude"}},
        {"send to all passes Terminals by",
         {A::Send{{"all"}, "  run the tests\n"}},
         {{R::Send{{fleetId(1), fleetId(2), fleetId(4), fleetId(5)}, "  run the tests\n"}}, false, "Send to 4: Alpha, Bo, Zarnel, Quiet"}},
        {"send to one", {A::Send{{"bo"}, "hi"}}, {{R::Send{{fleetId(2)}, "hi"}}, false, "Send to Bo"}},
        {"pause all includes Terminals",
         {A::Pause{{"all"}}},
         {{R::Pause{{fleetId(1), fleetId(2), fleetId(3), fleetId(4), fleetId(5)}}}, false, "Pause 5: Alpha, Bo, Tess, Zarnel +1"}},
        {"resume a team's consoles",
         {A::Resume{{"crew"}}},
         {{R::Resume{{fleetId(1), fleetId(2)}}}, false, "Resume 2: Alpha, Bo"}},
        {"stop waits for the OK", {A::Stop{{"terminal"}}}, {{R::Stop{{fleetId(3)}}}, true, "Stop Tess"}},
        {"close a team of two",
         {A::CloseTeam{"crew"}},
         {{R::CloseTeam{kCrew}}, true, "Close the team Crew (2 consoles)"}},
        {"close a team of one",
         {A::CloseTeam{"Solo"}},
         {{R::CloseTeam{kSolo}}, true, "Close the team Solo (1 console)"}},
        {"close a team of none",
         {A::CloseTeam{"quiet"}},
         {{R::CloseTeam{kQuiet}}, true, "Close the team Quiet (0 consoles)"}},
        {"focus", {A::Focus{"zárnel"}}, {{R::Focus{fleetId(4)}}, false, "Show Zarnel"}},
        {"hand off to a new console",
         {A::Handoff{"alpha", HandoffDestination::newConsole(AgentKind::codex)}},
         {{R::Handoff{fleetId(1), ResolvedHandoffDestination::newConsole(AgentKind::codex)}},
          false,
          "Hand off Alpha \u2192 new Codex"}},
        {"hand off the selected console",
         {A::Handoff{{}, HandoffDestination::console("bo")}},
         {{R::Handoff{fleetId(4), ResolvedHandoffDestination::console(fleetId(2))}}, false, "Hand off Zarnel \u2192 Bo"},
         fleetId(4)},
        {"deploy a preset by its listed name",
         {A::DeployPreset{"dev  hq"}},
         {{R::DeployPreset{"Dev HQ"}}, false, "Deploy the preset Dev HQ"}},
        {"message", {A::Message{"fix the tests"}}, {{R::Message{"fix the tests"}}, false, "Send as a message"}},
        {"open the map", {A::OpenMap{}}, {{R::OpenMap{}}, false, "Open the board map"}},
        {"open loops", {A::OpenLoops{}}, {{R::OpenLoops{}}, false, "Open loops"}},
    };
    for (const Case& c : cases) {
        // The board is built anew for each row because the selection is part of the context.
        const ActionValidator::Validation result = ActionValidator::validate({c.action}, board(c.selected), false);
        // EXPECT lets the remaining rows run after a failure, and the streamed name tells which
        // row it was.
        EXPECT_EQ(result.accepted, QList<ValidatedAction>{c.expected}) << c.name;
        EXPECT_EQ(texts(result.rejected), "") << c.name;
    }
}

// Each row expects exactly one text, even where several things are wrong with the action, which
// pins down the order of the checks. The rows run as assistant actions, unlike the table of
// accepted ones above.
TEST(ActionValidator, RefusesWithTheTextOfTheFirstFailedCheck) {
    struct Case {
        const char* name;
        BoardAction action;
        const char* text;
        std::optional<QUuid> selected = {};
    };
    // Rows with two faults show which check comes first. Moving Ghost into Nowhere names the team,
    // so the team is looked up before the consoles; sending white space to Ghost and Nobody says
    // "Nothing to send", so the text is checked before the targets. Target words have no meaning
    // where a single name is expected: closing or focusing "all" looks for a team or console of
    // that name. The preset row differs from "Full-Stack Team" by its hyphen alone, which is
    // enough not to match.
    const QList<Case> cases{
        {"spawn into no team", {A::Spawn{AgentKind::claude, 1, "Nowhere"}}, "No team called Nowhere"},
        {"move into no team", {A::AddToTeam{{"Ghost"}, "Nowhere"}}, "No team called Nowhere"},
        {"move an unknown console", {A::AddToTeam{{"Bo", "Ghost"}, "Crew"}}, "No console or team called Ghost"},
        {"ungroup no team", {A::Ungroup{"Alpha"}}, "No team called Alpha"},
        {"close no team", {A::CloseTeam{"all"}}, "No team called all"},
        {"link an unknown name", {A::Link{{"Bo", "Ghost"}}}, "No console or team called Ghost"},
        {"link all with a Terminal", {A::Link{{"all"}}}, "Tess is a Terminal and can't be linked"},
        {"unlink a Terminal by name", {A::Unlink{{"tess"}}}, "Tess is a Terminal and can't be linked"},
        {"send spaces to nobody", {A::Send{{"Ghost", "Nobody"}, " \t\n "}}, "Nothing to send"},
        {"send to a Terminal alone", {A::Send{{"Tess"}, "ls"}}, "Terminals don't receive messages"},
        {"send to an unknown console", {A::Send{{"Ghost"}, "hi"}}, "No console or team called Ghost"},
        {"send to Terminals by name and word",
         {A::Send{{"Tess", "terminals"}, "hi"}},
         "Terminals don't receive messages"},
        {"pause a team and an unknown name", {A::Pause{{"crew", "nobody"}}}, "No console or team called nobody"},
        {"focus another board's console", {A::Focus{"Far"}}, "No console called Far"},
        {"focus by a target word", {A::Focus{"all"}}, "No console called all"},
        {"hand off from an unknown console",
         {A::Handoff{"Ghost", HandoffDestination::newConsole(AgentKind::claude)}},
         "No console called Ghost"},
        {"hand off with nothing selected",
         {A::Handoff{{}, HandoffDestination::newConsole(AgentKind::claude)}},
         "Select the console to hand off from, or name it"},
        {"hand off from another board's selection",
         {A::Handoff{{}, HandoffDestination::newConsole(AgentKind::codex)}},
         "Select the console to hand off from, or name it",
         fleetId(6)},
        {"hand off from a Terminal",
         {A::Handoff{{}, HandoffDestination::console("Bo")}},
         "Tess is a Terminal: only Claude Code and Codex conversations can be handed off",
         fleetId(3)},
        {"hand off to itself",
         {A::Handoff{"Alpha", HandoffDestination::console("alpha")}},
         "No Claude Code or Codex console called alpha to hand off to"},
        {"hand off to a Terminal",
         {A::Handoff{"Alpha", HandoffDestination::console("Tess")}},
         "No Claude Code or Codex console called Tess to hand off to"},
        {"hand off to another board",
         {A::Handoff{"Alpha", HandoffDestination::console("Far")}},
         "No Claude Code or Codex console called Far to hand off to"},
        {"hand off to a new Terminal",
         {A::Handoff{"Alpha", HandoffDestination::newConsole(AgentKind::zsh)}},
         "Hand off to Claude Code or Codex"},
        {"deploy no preset", {A::DeployPreset{"Full Stack Team"}}, "No preset called Full Stack Team"},
    };
    for (const Case& c : cases) {
        const ActionValidator::Validation result = ActionValidator::validate({c.action}, board(c.selected), true);
        // One bad name refuses the whole action. Moving Bo and Ghost must not leave an accepted
        // move of Bo alone.
        EXPECT_TRUE(result.accepted.isEmpty()) << c.name;
        EXPECT_EQ(texts(result.rejected), c.text) << c.name;
    }
}

// Limits are counted across the list of one call: ten actions, one preset and twelve new consoles.
// The rows mix actions that pass with ones that fail to show which of them use up a limit.
TEST(ActionValidator, AppliesTheLimitsOfOneCommand) {
    struct Case {
        const char* name;
        QList<BoardAction> actions;
        QStringList accepted;
        QStringList rejected;
    };
    // Opening the map names nothing on the board, so these rows turn on the number of actions
    // alone.
    const QList<BoardAction> tenMaps(10, {A::OpenMap{}});
    // The cut to ten comes before the other checks: of Focus Ghost plus ten maps, the first ten
    // are Focus and nine maps, and since Focus is refused nine remain, with the notice placed
    // after that refusal. A refused action takes nothing from the console or preset limit.
    // Spawning 10 leaves room for 2, so the team of 5 is refused whole and the later spawn of 2
    // still fits. Counts are brought into range before they are added up: 20 takes all 12, and the
    // following 0 counts as 1 and no longer fits.
    const QList<Case> cases{
        {"nothing", {}, {}, {}},
        {"ten actions", tenMaps, QStringList(10, "Open the board map"), {}},
        {"eleven actions keep ten, the notice last",
         QList<BoardAction>{{A::Focus{"Ghost"}}} + tenMaps,
         QStringList(9, "Open the board map"),
         {"No console called Ghost", "Only the first 10 actions were kept"}},
        {"two presets",
         {{A::DeployPreset{"Dev HQ"}}, {A::DeployPreset{"full-stack team"}}},
         {"Deploy the preset Dev HQ"},
         {"One preset per command"}},
        {"a missing preset leaves room for the next",
         {{A::DeployPreset{"Nope"}}, {A::DeployPreset{"full-stack team"}}},
         {"Deploy the preset Full-Stack Team"},
         {"No preset called Nope"}},
        {"spawn 10, team of 5, spawn 2",
         {{A::Spawn{AgentKind::claude, 10, {}}},
          {A::CreateTeam{{}, TeamRole::testing, AgentKind::codex, 5}},
          {A::Spawn{AgentKind::codex, 2, {}}}},
         {"Spawn 10 Claude Code", "Spawn 2 Codex"},
         {"At most 12 new consoles per command"}},
        {"spawn 20 takes the whole limit",
         {{A::Spawn{AgentKind::claude, 20, {}}}, {A::Spawn{AgentKind::claude, 0, {}}}},
         {"Spawn 12 Claude Code"},
         {"At most 12 new consoles per command"}},
        {"a refused spawn starts nothing",
         {{A::Spawn{AgentKind::claude, 12, "Nowhere"}},
          {A::CreateTeam{"Ops", TeamRole::general, AgentKind::claude, 12}}},
         {"New team Ops: 12 Claude Code"},
         {"No team called Nowhere"}},
    };
    for (const Case& c : cases) {
        const ActionValidator::Validation result = ActionValidator::validate(c.actions, board(), false);
        EXPECT_EQ(texts(summaries(result.accepted)), texts(c.accepted)) << c.name;
        EXPECT_EQ(texts(result.rejected), texts(c.rejected)) << c.name;
    }
}

// The rows separate two reasons for waiting. Stop, ungroup and close team wait even when they are
// local; a preset, or a message to more than 8 consoles, waits when it comes from the assistant.
// Size alone is not the rule: an assistant spawn of 12 goes ahead.
TEST(ActionValidator, WaitsForTheOkOnDestructiveAndLargeAssistantActions) {
    // Each row brings its own context, since the number of recipients decides the outcome and
    // board() has too few consoles to cross the limit.
    struct Case {
        const char* name;
        BoardAction action;
        bool fromAI;
        BoardContext context;
        bool needsConfirm;
    };
    // The first two rows sit on either side of the limit. Send passes the Terminal in crowd() by,
    // so crowd(9) means 9 recipients and waits, while crowd(8) means 8 and does not.
    const QList<Case> cases{
        {"assistant send to 9", {A::Send{{"all"}, "go"}}, true, crowd(9), true},
        {"assistant send to 8", {A::Send{{"all"}, "go"}}, true, crowd(8), false},
        {"local send to 9", {A::Send{{"all"}, "go"}}, false, crowd(9), false},
        {"local preset", {A::DeployPreset{"dev hq"}}, false, board(), false},
        {"assistant preset", {A::DeployPreset{"dev hq"}}, true, board(), true},
        {"local stop", {A::Stop{{"Bo"}}}, false, board(), true},
        {"local ungroup", {A::Ungroup{"Crew"}}, false, board(), true},
        {"local close team", {A::CloseTeam{"Crew"}}, false, board(), true},
        {"assistant pause", {A::Pause{{"all"}}}, true, board(), false},
        {"assistant spawn", {A::Spawn{AgentKind::codex, 12, {}}}, true, board(), false},
        {"assistant hand-off",
         {A::Handoff{"Alpha", HandoffDestination::newConsole(AgentKind::codex)}},
         true,
         board(),
         false},
    };
    for (const Case& c : cases) {
        const ActionValidator::Validation result = ActionValidator::validate({c.action}, c.context, c.fromAI);
        // This has to be an ASSERT: first() on an empty list is undefined, so the test must end
        // here if the action was refused. The refusal text is printed to show why.
        ASSERT_EQ(result.accepted.size(), 1) << c.name << ": " << texts(result.rejected);
        EXPECT_EQ(result.accepted.first().needsConfirm, c.needsConfirm) << c.name;
    }
}

// For each target the order is word, then console, then team. This differs from link and unlink,
// where a team is found before a console of the same name.
TEST(ActionValidator, MatchesTargetsByWordThenConsoleThenTeam) {
    // Consoles are written as fixture numbers and turned into identities with fleetId() in the
    // loop, which keeps the table short.
    struct Case {
        const char* name;
        QStringList targets;
        QList<int> consoles;
        QList<QUuid> teamIds;
        QStringList unmatched;
    };
    // Consoles come out in the order they were first reached and once each: "Zarnel", "all" gives
    // 4, then 1, 2, 3, 5 without a second 4. Team identities are not reduced in this way, so
    // naming Crew twice gives its identity twice but its consoles once. "quiet" stops at console 5
    // and leaves the team list empty. Unknown names don't stop the rest: Ghost, Bo, Nobody still
    // takes 2 and returns both unknown names as written.
    const QList<Case> cases{
        {"nothing", {}, {}, {}, {}},
        {"EVERYONE", {"EVERYONE"}, {1, 2, 3, 4, 5}, {}, {}},
        {"ALL with spaces", {" ALL "}, {1, 2, 3, 4, 5}, {}, {}},
        {"Romanian every word", {"toți"}, {1, 2, 3, 4, 5}, {}, {}},
        {"a console, then all", {"Zarnel", "all"}, {4, 1, 2, 3, 5}, {}, {}},
        {"claudes", {"Claudes"}, {1, 4}, {}, {}},
        {"shell", {"shell"}, {3}, {}, {}},
        {"codex has no plural", {"codexes"}, {}, {}, {"codexes"}},
        {"a team takes its consoles", {"crew"}, {1, 2}, {kCrew}, {}},
        {"a team named twice", {"Crew", "CREW"}, {1, 2}, {kCrew, kCrew}, {}},
        {"a team and an unknown name", {"Solo", "quiet team"}, {4}, {kSolo}, {"quiet team"}},
        {"a console before a team of its name", {"quiet"}, {5}, {}, {}},
        {"runs of white space and capitals", {"  Z\u00c1RNEL\t"}, {4}, {}, {}},
        {"another board's console", {"Far"}, {}, {}, {"Far"}},
        {"two unmatched in order", {"Ghost", "Bo", "Nobody"}, {2}, {}, {"Ghost", "Nobody"}},
    };
    // One prepared board serves every row, as matching takes it as input and the rows share the
    // same context.
    const ActionValidator::Board prepared(board());
    for (const Case& c : cases) {
        const ActionValidator::TargetMatch match = ActionValidator::matchTargets(c.targets, prepared);
        QList<QUuid> taken;
        for (const FleetMember& m : match.members) taken.append(m.id);
        QList<QUuid> expected;
        for (int n : c.consoles) expected.append(fleetId(n));
        // List equality is sensitive to order and repeats, and both are part of what this test
        // fixes.
        EXPECT_EQ(taken, expected) << c.name;
        EXPECT_EQ(match.teamIds, c.teamIds) << c.name;
        EXPECT_EQ(texts(match.unmatched), texts(c.unmatched)) << c.name;
    }
}

// Names are equal when they agree after case, accents and white space are evened out; punctuation
// stays significant. Two entries may end up with the same key, and then the one listed earlier is
// found.
TEST(ActionValidator, NamesMatchByTheirKeyAndTheFirstOfEqualKeysWins) {
    // The clashes are deliberate. Consoles 1 and 2 both reduce to "stefan", the two presets both
    // to "deploi", and console 3 bears the name of a target word. "Ana  Maria" has two spaces on
    // the board itself, so the stored name has to be evened out as well as the written one.
    const BoardContext context{kBoard,
                               {member(1, "\u0218tefan", AgentKind::claude), member(2, "STEFAN", AgentKind::codex),
                                member(3, "all", AgentKind::codex), member(4, "Ana  Maria", AgentKind::zsh)},
                               {team(kCrew, "T\u00e9am One")},
                               {"D\u00e9ploi", "deploi"},
                               {}};
    struct Case {
        const char* name;
        QString written;
        std::optional<int> console;
        bool team;
        std::optional<QString> preset;
    };
    const QList<Case> cases{
        {"accents and case, the first wins", "stefan", 1, false, {}},
        {"with its own accent", "\u0219tefan", 1, false, {}},
        {"white space runs", "  ana maria\t", 4, false, {}},
        {"a console called all by name", "ALL", 3, false, {}},
        {"team", "team  one", {}, true, {}},
        {"preset listed first", "DEPLOI", {}, false, "D\u00e9ploi"},
        {"punctuation counts", "ana-maria", {}, false, {}},
    };
    const ActionValidator::Board prepared(context);
    for (const Case& c : cases) {
        const FleetMember* console = ActionValidator::consoleNamed(c.written, prepared);
        // consoleNamed returns a pointer that is null when nothing matches. Turning both sides
        // into optionals compares "no console" and the identity in one step without reading
        // through a null pointer.
        EXPECT_EQ(console ? std::optional(console->id) : std::nullopt,
                  c.console ? std::optional(fleetId(*c.console)) : std::nullopt)
            << c.name;
        // The context has a single team, so a pointer that isn't null already says which team was
        // found.
        EXPECT_EQ(ActionValidator::teamNamed(c.written, prepared) != nullptr, c.team) << c.name;
        // The result is the preset's listed spelling, not the written one: "DEPLOI" gives
        // "Déploi", the earlier of the two.
        EXPECT_EQ(ActionValidator::presetNamed(c.written, prepared), c.preset) << c.name;
    }
    // The word comes before the console of that name.
    const ActionValidator::TargetMatch all = ActionValidator::matchTargets({"all"}, prepared);
    // Four means that "all" took every console of the board; had the console of that name been
    // found first, the size would be 1.
    EXPECT_EQ(all.members.size(), 4);
}

// resolveTargets returns either a Reason or a list of consoles. An unknown name and a known target
// that takes nobody are both refusals, with different texts.
TEST(ActionValidator, ResolvesTargetsToAtLeastOneConsole) {
    struct Case {
        const char* name;
        QStringList targets;
        BoardContext context;
        std::optional<QString> refusal;  // none: consoles given
    };
    // Without its Terminal the crowd is C1 and C2, so "claude" and "terminals" are valid words
    // here that match no console.
    BoardContext codexOnly = crowd(2);
    codexOnly.members.removeFirst();
    // An unknown name is reported ahead of an empty result, and just the first one is named. The
    // empty-result text joins the targets with a comma and a space but leaves them as written, so
    // " terminals" with its leading space gives two spaces after the comma.
    const QList<Case> cases{
        {"claude on a board without Claude Code", {"claude"}, codexOnly, "Nothing on this board matches claude"},
        {"an unknown name before a word that takes nobody",
         {"Quiet Team", "claude"},
         codexOnly,
         "No console or team called Quiet Team"},
        {"only the first unmatched is named", {"Ghost", "Nobody"}, board(), "No console or team called Ghost"},
        {"an empty team alone",
         {"quiet"},
         BoardContext{kBoard, {}, {team(kQuiet, "Quiet")}, {}, {}},
         "Nothing on this board matches quiet"},
        {"all targets as written",
         {"CLAUDE", " terminals"},
         codexOnly,
         "Nothing on this board matches CLAUDE,  terminals"},
        {"found", {"codex"}, codexOnly, {}},
    };
    for (const Case& c : cases) {
        const auto result = ActionValidator::resolveTargets(c.targets, ActionValidator::Board(c.context));
        if (c.refusal) {
            // std::get throws when the variant holds the other type, so the kind of result is
            // asserted before it is read.
            ASSERT_TRUE(std::holds_alternative<ActionValidator::Reason>(result)) << c.name;
            EXPECT_EQ(std::get<ActionValidator::Reason>(result).text.toStdString(), c.refusal->toStdString()) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<QList<FleetMember>>(result)) << c.name;
            // Comparing with the full member list works because the one row without a refusal asks
            // for "codex" on a board that holds nothing else.
            EXPECT_EQ(std::get<QList<FleetMember>>(result), c.context.members) << c.name;
        }
    }
}

// targetWord expects text whose case is already evened out: "All" is refused here, while
// matchTargets accepts " ALL " and "EVERYONE". Plurals are listed word by word, so "claudes" and
// "terminals" count but "codexes" and "shells" don't.
TEST(ActionValidator, KnowsExactlyTheTwelveTargetWords) {
    const QStringList words{"all",    "everyone", "everything", "tot",      "toti",      "toate",
                            "claude", "claudes",  "codex",      "terminal", "terminals", "shell"};
    for (const QString& word : words) EXPECT_TRUE(ActionValidator::targetWord(word).has_value()) << word.toStdString();
    for (const char* word : {"everybody", "toata", "codexes", "shells", "terminale", "All", ""})
        EXPECT_FALSE(ActionValidator::targetWord(word).has_value()) << word;
}

// namesPhrase lists up to four names and adds the number left over; verbPhrase puts the verb in
// front and, from two consoles on, the total.
TEST(ActionValidator, PhrasesNameFourConsolesAndCountTheRest) {
    struct Case {
        const char* name;
        int count;
        const char* names;
        const char* pause;
    };
    // Four and five lie on either side of the cut: four names stand without a suffix, five give
    // "+1". With twelve, 12 - 4 leaves "+8", while the count after the verb stays 12.
    const QList<Case> cases{
        {"one", 1, "C1", "Pause C1"},
        {"three", 3, "C1, C2, C3", "Pause 3: C1, C2, C3"},
        {"four", 4, "C1, C2, C3, C4", "Pause 4: C1, C2, C3, C4"},
        {"five", 5, "C1, C2, C3, C4 +1", "Pause 5: C1, C2, C3, C4 +1"},
        {"twelve", 12, "C1, C2, C3, C4 +8", "Pause 12: C1, C2, C3, C4 +8"},
    };
    for (const Case& c : cases) {
        QList<FleetMember> members = crowd(c.count).members;
        // Drops the Terminal that crowd() puts first, so that the list starts at C1 and its length
        // equals the row's count.
        members.removeFirst();
        EXPECT_EQ(ActionValidator::namesPhrase(members).toStdString(), c.names) << c.name;
        EXPECT_EQ(ActionValidator::verbPhrase("Pause", members).toStdString(), c.pause) << c.name;
    }
}

}  // namespace
