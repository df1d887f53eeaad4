// Board commands: validating a full command against a large board (target: at most 1 ms) and reading a
// ten-word command locally (target: at most 50 µs). Each has a baseline in the same run: folding every
// name of the board once, and splitting the command into words.
#include "CobaltineKit/Base/TextFold.h"
#include "CobaltineKit/Orchestrator/ActionValidator.h"
#include "CobaltineKit/Orchestrator/LocalCommandParser.h"

#include <benchmark/benchmark.h>

using namespace cobaltine;

namespace {

// 200 consoles in 20 teams of 8 (and 40 without a team), 30 presets.
BoardContext largeBoard() {
    BoardContext context;
    context.workspaceId = QUuid::createUuid();
    for (int t = 0; t < 20; ++t) {
        TeamRecord team;
        team.id = QUuid::createUuid();
        // The accented letter makes the folding work on more than plain ASCII. The actions below
        // name these teams with and without the accent, and in capitals.
        team.name = QStringLiteral("Échipa %1").arg(t);
        context.teams.append(team);
    }
    for (int c = 0; c < 200; ++c) {
        FleetMember m;
        m.id = QUuid::createUuid();
        m.name = QStringLiteral("Console %1").arg(c);
        // The test for 3 comes first: console 51, divisible by 3 and 17, is codex, while console
        // 17 is zsh and console 1 is claude.
        m.agent = c % 3 == 0 ? AgentKind::codex : (c % 17 == 0 ? AgentKind::zsh : AgentKind::claude);
        m.workspaceId = context.workspaceId;
        // Consoles 0 to 7 go to team 0 and 152 to 159 to team 19; from 160 on the team stays
        // unset.
        if (c < 160) m.teamId = context.teams.at(c / 8).id;
        context.members.append(m);
    }
    for (int p = 0; p < 30; ++p) context.presets.append(QStringLiteral("Preset %1").arg(p));
    return context;
}

// The targets mix agent kinds, console names, team names and "all", in other spellings than the
// board's. "Ghost" names nothing on the board, so a failed lookup is timed too.
QList<BoardAction> tenActions() {
    return {
        {BoardAction::Spawn{AgentKind::codex, 3, "échipa 4"}},
        {BoardAction::Send{{"claude", "Console 7", "echipa 2"}, "run the tests"}},
        {BoardAction::Pause{{"all"}}},
        {BoardAction::Link{{"ECHIPA 1", "console 12", "codex"}}},
        {BoardAction::AddToTeam{{"Console 190", "Console 191"}, "Échipa 19"}},
        {BoardAction::Focus{"console 150"}},
        {BoardAction::CloseTeam{"échipa 3"}},
        {BoardAction::Handoff{"Console 1", HandoffDestination::console("Console 2")}},
        {BoardAction::DeployPreset{"preset 29"}},
        {BoardAction::Stop{{"Console 199", "Ghost"}}},
    };
}

void BM_FoldEveryNameOnce(benchmark::State& state) {
    const BoardContext context = largeBoard();
    for (auto _ : state) {
        // Adding up the sizes uses each of the 250 folded names, so the compiler cannot drop the
        // work.
        qsizetype total = 0;
        for (const FleetMember& m : context.members) total += TextFold::fold(m.name).size();
        for (const TeamRecord& t : context.teams) total += TextFold::fold(t.name).size();
        for (const QString& p : context.presets) total += TextFold::fold(p).size();
        benchmark::DoNotOptimize(total);
    }
}

void BM_ValidateTenActionsOnLargeBoard(benchmark::State& state) {
    // Board and actions are built once, outside the loop, so only the validation is timed.
    const BoardContext context = largeBoard();
    const QList<BoardAction> actions = tenActions();
    for (auto _ : state) {
        ActionValidator::Validation result = ActionValidator::validate(actions, context, true);
        benchmark::DoNotOptimize(result);
    }
}

const QString kTenWords = QStringLiteral("add two more codex agents to the Échipa 4 team");

// Consoles come before teams, and BM_ParseTenWords relies on this order when it takes the first
// names. Presets are left out.
QStringList boardNames() {
    const BoardContext context = largeBoard();
    QStringList names;
    for (const FleetMember& m : context.members) names.append(m.name);
    for (const TeamRecord& t : context.teams) names.append(t.name);
    return names;
}

void BM_TokenizeTenWords(benchmark::State& state) {
    for (auto _ : state) {
        QStringList tokens = LocalCommandParser::tokenize(kTenWords);
        benchmark::DoNotOptimize(tokens);
    }
}

// Argument: how many board names the command is read against.
void BM_ParseTenWords(benchmark::State& state) {
    // mid() gives an empty list for 0. The first 20 names are all consoles, so the team in the
    // sentence, "Échipa 4" at index 204, is present only with the full list.
    const QStringList names = boardNames().mid(0, state.range(0));
    for (auto _ : state) {
        QList<BoardAction> actions = LocalCommandParser::parse(kTenWords, names);
        benchmark::DoNotOptimize(actions);
    }
}

}  // namespace

BENCHMARK(BM_FoldEveryNameOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateTenActionsOnLargeBoard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizeTenWords)->Unit(benchmark::kMicrosecond);
// 220 is the whole list, 200 consoles and 20 teams; 0 shows the cost of reading the sentence
// without names to match.
BENCHMARK(BM_ParseTenWords)->Arg(0)->Arg(20)->Arg(220)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
