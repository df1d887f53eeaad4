// Agent readiness checks: reading a status answer (target: within 50 µs, against Qt parsing the same JSON),
// one status command run to its end (against starting the same program and waiting for it, reading nothing),
// and both agents checked side by side when both hang (target: within the limit plus one read slice, as a
// ratio of the limit).
#include "CobaltineKit/Agents/AgentCheck.h"
#include "CobaltineKit/Agents/PipedChild.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

// What Claude Code 2.1 prints without a sign-in, after a warning line.
const QString kClaudeAnswer = QStringLiteral(
    "Warning: a setting is deprecated\n"
    "{\n  \"loggedIn\": false,\n  \"authMethod\": \"none\",\n  \"apiProvider\": \"firstParty\",\n"
    "  \"analyticsDisabled\": false,\n  \"projectsDirectory\": \"/home/someone/.claude/projects\",\n"
    "  \"configDirectory\": \"/home/someone/.claude\",\n  \"loginExpiresAt\": null,\n"
    "  \"consoleProfileSignInOffered\": true\n}\n");

// The member order matters: dir is constructed first because the initialisers of answers and hangs
// call write(), which puts its files there. The directory and both scripts go away with the
// object.
struct Stubs {
    QTemporaryDir dir;
    // Exit code 1 is this script's own signature; BM_RunStatusCommand takes it as proof that the
    // script ran to its end.
    QString answers = write(QStringLiteral("codex"), "echo 'Not logged in'; exit 1");
    // The output comes before the hang, so a reader gets bytes but no end of stream. exec turns
    // the shell itself into sleep, so a signal to the child's pid reaches the sleeper instead of
    // leaving it behind a dead shell.
    QString hangs = write(QStringLiteral("hangs"), "echo '{\"loggedIn\": false}'; exec sleep 30");

    QString write(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body + "\n");
        // Closing flushes the script and must come before it is run, as Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }
};

// Built on the first call and shared by the benchmarks. The two threads of
// BM_BothChecksHangingSideBySide may call this at once, which the language's one-time
// initialisation of local statics allows.
Stubs& stubs() {
    static Stubs made;
    return made;
}

double microsecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the two middle values: of 4 samples, index 2.
double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The unit only becomes part of the counter names ("us" gives median_us), so callers must convert
// their samples first. A ratio below 1 means the target was faster than its baseline; 0 stands for
// a baseline without a usable median.
void report(benchmark::State& state, const char* unit, const std::vector<double>& target,
            const std::vector<double>& baseline) {
    const double targetMedian = median(target);
    const double baselineMedian = median(baseline);
    state.counters[std::string("median_") + unit] = targetMedian;
    state.counters[std::string("baseline_median_") + unit] = baselineMedian;
    state.counters["ratio"] = baselineMedian > 0 ? targetMedian / baselineMedian : 0;
}

// Baseline for a run: start the same program as a piped child and wait for it, reading nothing.
double startAndWait(const QString& program, const Environment& environment) {
    const auto start = std::chrono::steady_clock::now();
    int error = 0;
    PipedChild::Spec spec;
    spec.executable = program;
    spec.environment = environment;
    spec.input = PipedChild::Stream::null;
    spec.error = PipedChild::Stream::toOutput;
    // A failed start gives null and skips the wait. The child lives only within this if, so its
    // destruction is part of the measured time; the 10 s is a ceiling.
    if (const std::unique_ptr<PipedChild> child = PipedChild::start(spec, error))
        child->pumpUntil(std::chrono::steady_clock::now() + 10s);
    return microsecondsSince(start);
}

void BM_ReadClaudeAnswer(benchmark::State& state) {
    // QJsonDocument takes nothing but JSON, so the warning line is cut off for the baseline, while
    // claudeReadiness has to get past it. Converting to UTF-8 here keeps that cost out of the
    // parse times.
    const QByteArray json = kClaudeAnswer.mid(kClaudeAnswer.indexOf('{')).toUtf8();
    std::vector<double> reads;
    std::vector<double> parses;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(AgentCheck::claudeReadiness(kClaudeAnswer));
        reads.push_back(microsecondsSince(start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
        parses.push_back(microsecondsSince(start));
    }
    report(state, "us", reads, parses);
}

void BM_RunStatusCommand(benchmark::State& state) {
    const Environment environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    std::vector<double> runs;
    std::vector<double> spawns;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const CommandResult result = AgentCheck::run(stubs().answers, {}, environment, 10s);
        // Microseconds to milliseconds, to match the "ms" passed to report.
        runs.push_back(microsecondsSince(start) / 1000);
        if (result.exitCode != 1) state.SkipWithError("no answer");
        spawns.push_back(startAndWait(stubs().answers, environment) / 1000);
    }
    report(state, "ms", runs, spawns);
}

// Both agents hang: the two checks side by side end together at the limit.
void BM_BothChecksHangingSideBySide(benchmark::State& state) {
    const auto limit = std::chrono::milliseconds(state.range(0));
    const Environment environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    const auto runOne = [&] { return AgentCheck::run(stubs().hangs, {}, environment, limit); };
    std::vector<double> both;
    std::vector<double> limits;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // launch::async forces a thread for each check. The default policy may defer them until
        // get(), running one after the other and taking about twice the limit.
        auto claude = std::async(std::launch::async, runOne);
        auto codex = std::async(std::launch::async, runOne);
        // Each get() waits for its check, so the time runs to the later of the two ends. If the
        // first did not time out, the second get() is skipped, and the iteration is reported as an
        // error below.
        const bool timedOut = claude.get().timedOut && codex.get().timedOut;
        both.push_back(microsecondsSince(start) / 1000);
        // The limit itself is the baseline: with 1000 ms, checks that end together after 1020 ms
        // give a ratio of 1.02.
        limits.push_back(double(limit.count()));
        if (!timedOut) state.SkipWithError("a hanging stub answered");
    }
    report(state, "ms", both, limits);
}

}  // namespace

BENCHMARK(BM_ReadClaudeAnswer)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunStatusCommand)->Iterations(50)->Unit(benchmark::kMillisecond);
// Arg(1000) is the limit in milliseconds. Each iteration lasts about that long, hence only five.
BENCHMARK(BM_BothChecksHangingSideBySide)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
