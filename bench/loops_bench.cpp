// Loops: what a tick costs on the main thread, what a user's pathological pattern costs, and what a goal
// command costs beyond its shell. Targets: a tick of 20 switched-on loops made from the templates over 50
// consoles with 16 KiB of new output each within 2 ms; one match of a pathological pattern over 16 KiB gives up
// within about 1 ms; a goal check of `true` within 30 ms of starting the same shell; a group that ignores
// SIGTERM gone within 2.2 s of the time limit.
#include "CobaltineKit/Loops/GoalChecker.h"
#include "CobaltineKit/Loops/LoopEngine.h"
#include "CobaltineKit/Loops/LoopTemplates.h"
#include "CobaltineKit/Loops/OutputPattern.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

using namespace cobaltine;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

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

// 16 KiB of build-log lines in which no template pattern finds anything, so every pattern reads all of it.
QString quietOutput(quint32 seed) {
    QRandomGenerator random(seed);
    const QStringList words{"compiling", "src/app/main.cpp", "linking", "ok", "passed", "warning-free", "[42/230]",
                            "Building", "CXX", "object", "tests", "0.31s", "—", "done", "Résumé"};
    QString text;
    while (text.size() < 16 * 1024) {
        const int count = 3 + random.bounded(8);
        for (int i = 0; i < count; ++i) text += words[random.bounded(words.size())] + u' ';
        text += u'\n';
    }
    text.truncate(16 * 1024);
    return text;
}

// A host whose 50 consoles print 16 KiB before every tick and never take text (so matches are held, not sent).
struct BusyBoard {
    QUuid board = QUuid::createUuid();
    QList<FleetMember> members;
    QList<QString> outputs;
    QHash<QUuid, QString> pending;
    QDateTime clock = QDateTime::currentDateTimeUtc();
    std::unique_ptr<LoopEngine> engine;

    explicit BusyBoard(bool onlyOutputLoops) {
        for (int c = 0; c < 50; ++c) {
            FleetMember m;
            m.id = QUuid::createUuid();
            m.name = QStringLiteral("Console %1").arg(c);
            m.workspaceId = board;
            m.isRunning = true;
            members.append(m);
            outputs.append(quietOutput(quint32(c)));
        }
        LoopEngine::Environment env;
        env.now = [this] { return clock; };
        env.members = [this] { return members; };
        env.activeWorkspaceId = [this] { return std::optional(board); };
        env.send = [](const QUuid&, const QString&) { return true; };
        env.takeOutput = [this](const QUuid& console) { return pending.take(console); };
        env.lastPromptSentAt = [](const QUuid&) { return std::optional<QDateTime>(); };
        env.checkGoal = [](const LoopGoal&, const QUuid&, std::stop_token, LoopEngine::GoalReply) {};
        env.changed = [](const QUuid&, const LoopRecord&) {};
        engine = std::make_unique<LoopEngine>(env);
        const QList<LoopTemplate>& templates = LoopTemplates::all();
        for (int i = 0; i < maxEnabledLoopsPerBoard; ++i) {
            const LoopTemplate& t = templates[onlyOutputLoops ? 2 : i % templates.size()];
            LoopRecord loop = LoopTemplates::makeLoop(t, clock);
            engine->save(loop, board);
            engine->setEnabled(loop.id, true);
        }
    }
    void print() {
        for (qsizetype c = 0; c < members.size(); ++c) pending.insert(members[c].id, outputs[c]);
    }
};

// Baseline: one case-insensitive search of every console's output for one word.
double searchOnce(const BusyBoard& board) {
    const auto start = std::chrono::steady_clock::now();
    bool any = false;
    for (const QString& output : board.outputs) any |= output.contains(QLatin1String("error:"), Qt::CaseInsensitive);
    benchmark::DoNotOptimize(any);
    return millisecondsSince(start);
}

void tickBusyBoard(benchmark::State& state, bool onlyOutputLoops) {
    BusyBoard board(onlyOutputLoops);
    std::vector<double> ticks;
    std::vector<double> searches;
    for (auto _ : state) {
        board.clock = board.clock.addSecs(1);
        board.print();
        const auto start = std::chrono::steady_clock::now();
        board.engine->tick();
        ticks.push_back(millisecondsSince(start));
        searches.push_back(searchOnce(board));
    }
    report(state, ticks, searches);
}

// The seven templates in turn (three output loops among the 20); target: within 2 ms.
void BM_TickTemplateLoops(benchmark::State& state) { tickBusyBoard(state, false); }
// All 20 are the fix-build loop: the loops share each console's answer.
void BM_TickTwentyFixBuildLoops(benchmark::State& state) { tickBusyBoard(state, true); }

struct Pathological {
    const char* pattern;
    QString output;
};

const Pathological& pathological(int index) {
    static const QString as(16 * 1024, u'a');
    static const Pathological cases[] = {
        {"(a|aa)+$", as + u'b'},
        {"^(a+)+$", as + u'!'},
        {"(\\w+\\s?)*$", as + u'!'},
        {"(.*a){12}[bc]", as},
    };
    return cases[index];
}

// Without limits, matching with PCRE2's own defaults (10,000,000 steps): the baseline.
double matchUnbounded(const Pathological& p) {
    const QString text = QString::fromLatin1(p.pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(text.utf16()), PCRE2_SIZE(text.size()),
                                     PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const int result = pcre2_match(code, reinterpret_cast<PCRE2_SPTR16>(p.output.utf16()), PCRE2_SIZE(p.output.size()),
                                   0, 0, data, nullptr);
    const double elapsed = millisecondsSince(start);
    benchmark::DoNotOptimize(result);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return elapsed;
}

// One match of a pathological pattern over 16 KiB, with the engine's limits; target: about 1 ms, no match.
void BM_PathologicalPattern(benchmark::State& state) {
    const Pathological& p = pathological(int(state.range(0)));
    const OutputPattern pattern(QString::fromLatin1(p.pattern), true);
    std::vector<double> limited;
    std::vector<double> unbounded;
    int gaveUp = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gaveUp += pattern.find(p.output) == OutputPattern::Outcome::gaveUp;
        limited.push_back(millisecondsSince(start));
        unbounded.push_back(matchUnbounded(p));
    }
    state.SetLabel(p.pattern);
    state.counters["gave_up"] = double(gaveUp) / double(limited.size());
    report(state, limited, unbounded);
}

// Baseline: the same login shell running `true`, started and waited for, output to /dev/null.
double shellTrue(const QByteArray& folder) {
    char shell[] = "/bin/bash";
    char login[] = "-lc";
    char command[] = "true";
    char* const argv[] = {shell, login, command, nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char lang[] = "LANG=C.UTF-8";
    QByteArray home = "HOME=" + folder;
    char* const envp[] = {path, lang, home.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, shell, &actions, nullptr, argv, envp) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return millisecondsSince(start);
}

// An empty home, so that neither side reads the profile of whoever runs the benchmark.
GoalChecker benchChecker(const QString& home) {
    GoalChecker checker;
    checker.shell = QStringLiteral("/bin/bash");
    checker.runner.baseEnvironment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                      {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
                                      {QStringLiteral("HOME"), home}};
    return checker;
}

// A goal check of `true`; target: the median within 30 ms of the baseline's.
void BM_GoalCheckOfTrue(benchmark::State& state) {
    QTemporaryDir folder;
    const QByteArray folderPath = folder.path().toUtf8();
    const GoalChecker checker = benchChecker(folder.path());
    std::vector<double> checks;
    std::vector<double> shells;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const GoalVerdict verdict = checker.check(LoopGoal::commandPasses(QStringLiteral("true")), folder.path(),
                                                  BrainAgent::claude);
        checks.push_back(millisecondsSince(start));
        if (verdict.kind() != GoalVerdict::Kind::met) state.SkipWithError("not met");
        shells.push_back(shellTrue(folderPath));
    }
    report(state, checks, shells);
    state.counters["overhead_ms"] = percentile(checks, 50) - percentile(shells, 50);
}

// A command that ignores SIGTERM, past a 0.5 s limit: from the limit until the verdict, by when its whole group is
// gone. Target: within 2.2 s. Baseline: the 2 s the group is given to end by itself.
void BM_GroupIgnoringSigtermAtTheLimit(benchmark::State& state) {
    QTemporaryDir folder;
    GoalChecker checker = benchChecker(folder.path());
    checker.commandTimeout = std::chrono::milliseconds(500);
    std::vector<double> afterLimit;
    std::vector<double> grace;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const GoalVerdict verdict = checker.check(LoopGoal::commandPasses(QStringLiteral("trap '' TERM; sleep 100")),
                                                  folder.path(), BrainAgent::claude);
        afterLimit.push_back(millisecondsSince(start) - 500.0);
        grace.push_back(2000.0);
        if (verdict.kind() != GoalVerdict::Kind::failed) state.SkipWithError("no time limit");
    }
    report(state, afterLimit, grace);
}

}  // namespace

BENCHMARK(BM_TickTemplateLoops)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickTwentyFixBuildLoops)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalPattern)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoalCheckOfTrue)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupIgnoringSigtermAtTheLimit)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
