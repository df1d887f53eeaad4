/*
 * Times four steps done while consoles run: feeding terminal output to a watcher, checking output
 * for a failed resume, reading one rollout line, and deciding which console owns a rollout file.
 * Each benchmark builds its input and objects before the loop, so setup is not timed. The objects
 * live on through the loop, so later iterations meet whatever state earlier ones left.
 */
#include "CobaltineKit/Agents/CodexRollout.h"
#include "CobaltineKit/Console/EnterTracker.h"
#include "CobaltineKit/Console/OutputWatcher.h"
#include "CobaltineKit/Console/ResumeFailureDetector.h"
#include "CobaltineKit/Agents/RolloutMatcher.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace cobaltine;

namespace {

QByteArray colouredOutput(qsizetype size) {
    QByteArray out;
    while (out.size() < size) out += "\x1b[38;5;114m+ added line of a diff\x1b[0m \xe2\x9c\x93\r\n";
    // The cut may fall inside an escape sequence or a UTF-8 character, so a chunk can end with
    // half of one.
    out.truncate(size);
    return out;
}

// The read queue hands at most 64 KiB per read to the output tail.
void OutputWatcherFeed64K(benchmark::State& state) {
    const QByteArray chunk = colouredOutput(65536);
    OutputWatcher watcher;
    for (auto _ : state) {
        watcher.feed(chunk);
        benchmark::DoNotOptimize(watcher.take());
    }
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(OutputWatcherFeed64K);

// Worst case of the detector: a full 4 KiB tail decoded and cleaned at every 4 KiB read.
void ResumeDetectorObserve4K(benchmark::State& state) {
    const QByteArray chunk = colouredOutput(4096);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Built with the same time that each observe call gets, so no time passes for the detector
    // however long the loop runs.
    ResumeFailureDetector detector(true, QStringLiteral("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"), 1e9, now);
    for (auto _ : state) detector.observe(chunk, now);
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(ResumeDetectorObserve4K);

void RolloutEventOfLine(benchmark::State& state) {
    const QByteArray line = R"({"timestamp":"2025-06-01T10:00:09.000Z","type":"response_item","payload":)"
                            R"({"type":"function_call_output","call_id":"call_1","output":")" +
                            QByteArray(400, 'x') + R"("}})";
    for (auto _ : state) benchmark::DoNotOptimize(CodexRollout::event(line));
}
BENCHMARK(RolloutEventOfLine);

// Sixteen consoles in one folder with full Enter lists: one decision about one file.
void MatcherOwnerSixteenConsoles(benchmark::State& state) {
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000, Qt::UTC);
    std::vector<std::unique_ptr<EnterTracker>> trackers;
    RolloutMatcher matcher;
    for (int i = 0; i < 16; ++i) {
        auto tracker = std::make_unique<EnterTracker>();
        // Console 0 starts 29 s before the file's creation and presses every 1.7 s; adding i
        // milliseconds keeps any two consoles from sharing a press time.
        for (int k = 0; k < EnterTracker::capacity; ++k) tracker->press(created.addMSecs(-29000 + 1700 * k + i));
        matcher.registerTail(QUuid::createUuid(), QStringLiteral("/p"), created, tracker->reader());
        trackers.push_back(std::move(tracker));
    }
    int n = 0;
    for (auto _ : state) {
        // A new path each time, so no iteration asks about a file already decided. Building the
        // string is part of the measured time.
        const QString path = QStringLiteral("/s/rollout-%1.jsonl").arg(n++);
        benchmark::DoNotOptimize(matcher.owner(path, QStringLiteral("/p"), created, created.addMSecs(400)));
    }
}
BENCHMARK(MatcherOwnerSixteenConsoles);

}  // namespace

BENCHMARK_MAIN();
