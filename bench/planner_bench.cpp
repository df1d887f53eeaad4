// Planning a team on a crowded board: the free-spot search walks rings of candidates around the point.
#include "CobaltineKit/Board/TeamPlanner.h"
#include "CobaltineKit/Records/Workspace.h"

#include <benchmark/benchmark.h>

using namespace cobaltine;

namespace {

// `count` cards in a tight grid centred on the origin, so that the team must go far out.
Workspace crowdedBoard(int count) {
    Workspace board = Workspace::create("Busy", "/work/app");
    const int columns = 10;
    for (int i = 0; i < count; ++i) {
        ConsoleRecord console;
        console.id = QUuid::createUuid();
        console.name = QStringLiteral("c%1").arg(i);
        console.frame =
            BoardRect::fromRect(QRectF(-3300 + 660.0 * (i % columns), -2200 + 440.0 * (i / columns), 640, 420));
        board.consoles.append(console);
    }
    return board;
}

void BM_PlanTwelveSeatsOnCrowdedBoard(benchmark::State& state) {
    const Workspace board = crowdedBoard(int(state.range(0)));
    const TeamRequest request{"Crew", TeamRole::general,
                              QList<TeamSeat>(12, TeamSeat{AgentKind::claude, std::nullopt})};
    const QStringList colours{"#e8a33c", "#b49cff", "#4cc38a", "#5b9cf6", "#e86fb0", "#3fc7c7", "#f07c6c", "#9a9aa0"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        TeamPlan plan = TeamPlanner::plan(request, board, std::nullopt, "/work/app", {0, 0}, colours, now);
        benchmark::DoNotOptimize(plan);
    }
}

}  // namespace

BENCHMARK(BM_PlanTwelveSeatsOnCrowdedBoard)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
