// Token capture cleans and searches all it keeps on every chunk: 4 KiB chunks against up to 64 KiB kept must
// stay well under a millisecond each (target 1 ms), also the chunk that cuts the kept text back.
#include "CobaltineKit/Accounts/TokenCapture.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <chrono>

using namespace cobaltine;

namespace {

constexpr qsizetype chunkBytes = 4096;
constexpr double targetMicroseconds = 1000;

// Terminal output as the token command draws it while waiting: colours, cursor moves, box lines, accents.
QByteArray output(qsizetype bytes) {
    QByteArray out;
    for (int line = 0; out.size() < bytes; ++line)
        out += "\x1b[2K\x1b[1G\x1b[38;5;" + QByteArray::number(line % 256) + "m\xe2\x94\x82 \xc3\xa9tape " +
               QByteArray::number(line) +
               " waiting for the browser \x1b]8;id=1;https://claude.ai/x\x07link\x1b]8;;\x07" + "\x1b[0m\r\n";
    return out.left(bytes);
}

const QByteArray chunk = output(chunkBytes);

// Decoding the kept 64 KiB once: the least any scan of it costs.
double baselineMicroseconds() {
    const QByteArray kept = output(64 * 1024);
    constexpr int rounds = 200;
    const auto start = std::chrono::steady_clock::now();
    qsizetype sink = 0;
    for (int i = 0; i < rounds; ++i) sink += QString::fromUtf8(kept).size();
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void report(benchmark::State& state, double microsecondsPerChunk) {
    static const double baseline = baselineMicroseconds();
    state.counters["us_per_chunk"] = microsecondsPerChunk;
    state.counters["of_target"] = microsecondsPerChunk / targetMicroseconds;
    state.counters["x_decode_64KiB"] = microsecondsPerChunk / baseline;
}

// Steady feeding: the kept text swings between 32 Ki characters and 64 KiB.
void BM_FeedFourKiBChunk(benchmark::State& state) {
    TokenCapture capture;
    while (capture.text().toUtf8().size() < 60 * 1024) capture.feed(chunk);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(capture.feed(chunk));
    const double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    report(state, elapsed / double(state.iterations()));
}

// The chunks that cut the kept text back (past 64 KiB, to its last 32 Ki characters), timed on their own while
// feeding goes on: the worst chunks of a long sign-in run.
void BM_FeedChunkThatCutsBack(benchmark::State& state) {
    TokenCapture capture;
    double total = 0;
    int cuts = 0;
    for (auto _ : state) {
        const qsizetype before = capture.text().size();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(capture.feed(chunk));
        const double elapsed =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (capture.text().size() < before) {
            total += elapsed;
            ++cuts;
        }
    }
    report(state, cuts > 0 ? total / cuts : 0);
    state.counters["cuts"] = cuts;
}

}  // namespace

BENCHMARK(BM_FeedFourKiBChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeedChunkThatCutsBack)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
