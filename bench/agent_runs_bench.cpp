// Headless runs and the board snapshot: what one answered run costs above starting the same program,
// and what describing a large board costs (target: make + jsonText of 200 consoles within 1 ms).
#include "CobaltineKit/Agents/AgentRunner.h"
#include "CobaltineKit/Orchestrator/BoardSnapshot.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

using namespace cobaltine;

namespace {

// A claude that reads its prompt and answers at once.
struct FakeClaude {
    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    QString path = dir.filePath(QStringLiteral("claude"));
    FakeClaude() {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // cat reads the prompt up to its end before the answer is printed. The backslashes pass
        // through C++ and then printf, which leaves {"result":"{\"ok\":true}"}: the result is a
        // string that itself holds JSON.
        file.write("#!/bin/sh\ncat > /dev/null\nprintf '{\"result\":\"{\\\\\"ok\\\\\":true}\"}\\n'\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
};

FakeClaude& fakeClaude() {
    static FakeClaude fake;
    return fake;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy and picks by whole-number index: of 100 samples, 50 gives index 50 and 99
// gives index 99. The min keeps 100 percent on the last sample, and no samples give 0.
double percentile(std::vector<double> samples, int percent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * percent / 100)];
}

// Median and 99th percentile of the target, in milliseconds, the baseline's median and the ratio of medians.
void report(benchmark::State& state, const std::vector<double>& target, const std::vector<double>& baseline) {
    const double median = percentile(target, 50);
    const double baselineMedian = percentile(baseline, 50);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = percentile(target, 99);
    state.counters["baseline_median_ms"] = baselineMedian;
    state.counters["ratio"] = baselineMedian > 0 ? median / baselineMedian : 0;
}

// Baseline: start the same program and wait for it, nothing else.
double spawnAndWait(const QByteArray& program) {
    char* const argv[] = {const_cast<char*>(program.constData()), nullptr};
    char* const envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input the script's cat ends at once instead of waiting on the
    // terminal; the next line keeps the script's answer out of the benchmark's printed results.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Started after the file actions are prepared, so the time covers the spawn and the wait, not
    // the set-up.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // Only a successful spawn is waited for: with pid still -1, waitpid would wait for any child
    // of this process. Waiting also reaps the child, so repeated iterations leave no zombies.
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return millisecondsSince(start);
}

// Runs and baseline spawns take turns, so both see the same load.
void BM_RunAnsweredAtOnce(benchmark::State& state) {
    QTemporaryDir cwd;
    AgentRunner runner;
    runner.claudeBinary = fakeClaude().path;
    runner.baseEnvironment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    AgentRunRequest request;
    request.prompt = QStringLiteral("Board:\n{}\n\nCommand: add two claude consoles");
    request.schema = QStringLiteral(R"({"type":"object"})");
    request.cwd = cwd.path();
    // Encoded once, ahead of the loop, so the conversion is not charged to the baseline.
    const QByteArray program = QFile::encodeName(fakeClaude().path);
    std::vector<double> runs;
    std::vector<double> spawns;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const AgentRunResult result = runner.run(request);
        runs.push_back(millisecondsSince(start));
        if (!result.ok()) state.SkipWithError("no answer");
        spawns.push_back(spawnAndWait(program));
    }
    report(state, runs, spawns);
}

// A fixed board of 20 teams, 200 consoles and 10 orchestrators; apart from the ids, its contents
// are the same in each process. The constructor's order matters: consoles take the ids of teams,
// and orchestrators those of both.
struct LargeBoard {
    Workspace workspace = Workspace::create(QStringLiteral("Main"), QStringLiteral("/home/u/src/app"));
    QList<BoardSnapshot::Member> members;
    QStringList presets{QStringLiteral("Duo"), QStringLiteral("Full stack / review")};

    LargeBoard() {
        for (int t = 0; t < 20; ++t) {
            TeamRecord team;
            team.id = QUuid::createUuid();
            team.name = QStringLiteral("Team %1").arg(t);
            team.role = allTeamRoles[t % allTeamRoles.size()];
            workspace.teams.append(team);
        }
        for (int c = 0; c < 200; ++c) {
            // Every fourth console has no team, 50 in all. The others go by c % 20, so console 25
            // joins team 5; teams 3, 7, 11, 15 and 19 stay empty, as their consoles are just those
            // left out, and the other 15 get ten each.
            const std::optional<QUuid> team = c % 4 == 3 ? std::nullopt : std::optional(workspace.teams[c % 20].id);
            // The remainders mix kinds, states and the last flag in different rhythms. The kind
            // index needs at least three entries in allAgentKinds, and the state is cast from 0 to
            // 4.
            members.append({QUuid::createUuid(), QStringLiteral("Console %1").arg(c), allAgentKinds[c % 3], team,
                            ConsoleState(c % 5), c % 7 == 0});
        }
        for (int o = 0; o < 10; ++o) {
            OrchestratorRecord orchestrator;
            orchestrator.name = QStringLiteral("Orchestrator %1").arg(o);
            // Neighbouring orchestrators overlap: number 0 links teams 0 to 3, number 1 teams 1 to
            // 4.
            for (int t = 0; t < 4; ++t) orchestrator.linkedTeamIds.append(workspace.teams[(o + t) % 20].id);
            // Blocks of ten without overlap: orchestrator 9 links consoles 90 to 99, and consoles
            // from 100 on are linked to none.
            for (int c = 0; c < 10; ++c) orchestrator.linkedConsoleIds.append(members[o * 10 + c].id);
            workspace.orchestrators.append(orchestrator);
        }
    }
};

// Baseline: Qt writing the same snapshot's JSON object once it is built. Target: within 1 ms.
void BM_SnapshotMakeAndJsonText(benchmark::State& state) {
    const LargeBoard board;
    // Built before the loop, so the baseline times only the writing, while the target pays for
    // make and jsonText in each pass.
    const QJsonObject object =
        BoardSnapshot::make(board.workspace, board.members, board.members[5].id, board.presets).toJson().value();
    std::vector<double> snapshots;
    std::vector<double> writes;
    qsizetype chars = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const QString text =
            BoardSnapshot::make(board.workspace, board.members, board.members[5].id, board.presets).jsonText();
        snapshots.push_back(millisecondsSince(start));
        // The board does not change between passes, so the last length serves as the size reported
        // in the chars counter.
        chars = text.size();
        benchmark::DoNotOptimize(text);
        start = std::chrono::steady_clock::now();
        const QByteArray written = QJsonDocument(object).toJson(QJsonDocument::Compact);
        writes.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(written);
    }
    state.counters["chars"] = double(chars);
    report(state, snapshots, writes);
}

}  // namespace

BENCHMARK(BM_RunAnsweredAtOnce)->Iterations(100)->Unit(benchmark::kMillisecond);
// The benchmark's own time column covers snapshot and baseline together, in microseconds; the
// counters from report keep them apart, in milliseconds.
BENCHMARK(BM_SnapshotMakeAndJsonText)->Iterations(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
