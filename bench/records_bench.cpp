/*
 * Measures the cost of turning a large workspace into stored bytes and back. One builder makes the
 * board in memory; the benchmarks then time decoding its bytes, encoding it, and building its JSON
 * value without going through the encoder. The board is built before each timed loop, so its
 * construction is not counted.
 */
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Records/Workspace.h"

#include <benchmark/benchmark.h>

using namespace cobaltine;

namespace {

// A busy board: 100 consoles, 10 teams, 5 orchestrators with full logs and 20 loops.
Workspace busyBoard() {
    Workspace ws = Workspace::create("Busy", "/home/ada/projects/mirvel");
    // A fixed instant keeps the timestamps the same in every run; the ids are still random.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'770'000'000, Qt::UTC);
    for (int i = 0; i < 10; ++i)
        ws.teams.append(TeamRecord{QUuid::createUuid(),
                                   QStringLiteral("Team %1").arg(i),
                                   TeamRole::backend,
                                   BoardRect{i * 800.0, 0, 760, 1300, {}},
                                   now,
                                   {}});
    // The teams must already exist, as each console takes the id of team i % 10, which gives every
    // team ten consoles. Console 37, for example, is a claude one in team 7, placed at x = 7 * 800
    // = 5600 and y = 3 * 440 = 1320.
    for (int i = 0; i < 100; ++i) {
        ConsoleRecord console;
        console.id = QUuid::createUuid();
        console.agent = i % 3 == 0 ? AgentKind::codex : AgentKind::claude;
        console.name = QStringLiteral("Claude %1").arg(i + 1);
        console.frame = BoardRect{(i % 10) * 800.0, (i / 10) * 440.0, 760, 420, {}};
        console.cwd = ws.projectPath;
        console.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        console.createdAt = now;
        console.teamId = ws.teams[i % 10].id;
        // Stored in extra rather than in a field of its own, so the extra values are part of the
        // measured work too.
        console.extra.insert("pinned", JSONValue::boolean(i % 2 == 0));
        ws.consoles.append(console);
    }
    for (int i = 0; i < 5; ++i) {
        OrchestratorRecord orchestrator;
        orchestrator.id = QUuid::createUuid();
        orchestrator.name = QStringLiteral("Conductor %1").arg(i);
        // A column left of the teams: it spans x from -1000 to -640, while team 0 starts at 0.
        orchestrator.frame = BoardRect{-1000, i * 600.0, 360, 520, {}};
        for (int n = 0; n < 50; ++n)
            orchestrator.appendLog(
                {now, OrchestratorLogLine::Kind::sent, QStringLiteral("Sent the brief to team %1").arg(n)});
        ws.orchestrators.append(orchestrator);
    }
    // Twenty loops over ten teams: loops 3 and 13 both target team 3.
    for (int i = 0; i < 20; ++i)
        ws.loops.append(LoopRecord{QUuid::createUuid(),
                                   QStringLiteral("Loop %1").arg(i),
                                   QStringLiteral("Continue"),
                                   LoopTrigger::schedule(10),
                                   LoopTarget::team(ws.teams[i % 10].id),
                                   LoopStop{5, {}, LoopGoal::commandPasses("make test")},
                                   false,
                                   true,
                                   0,
                                   now,
                                   {},
                                   {},
                                   0,
                                   now,
                                   {}});
    return ws;
}

void BM_DecodeBusyBoard(benchmark::State& state) {
    // Encoded once up front, so the loop times decoding alone, from the same bytes on each pass.
    const QByteArray bytes = storeEncoder().encode(busyBoard()).value();
    for (auto _ : state) {
        // The workspace is local to the loop body, so destroying it is timed along with the
        // decoding.
        auto ws = storeDecoder().decode<Workspace>(bytes);
        benchmark::DoNotOptimize(ws);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeBusyBoard)->Unit(benchmark::kMillisecond);

void BM_EncodeBusyBoard(benchmark::State& state) {
    const Workspace ws = busyBoard();
    for (auto _ : state) {
        auto bytes = storeEncoder().encode(ws);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeBusyBoard)->Unit(benchmark::kMillisecond);

void BM_ToJsonBusyBoard(benchmark::State& state) {
    const Workspace ws = busyBoard();
    for (auto _ : state) {
        // Compared with the encoding benchmark on an equally built board, this shows how much time
        // the JSON value takes by itself.
        auto json = ws.toJson();
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_ToJsonBusyBoard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
