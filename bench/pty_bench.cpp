// Output throughput of a child writing a large stream through the pseudo-terminal to the output
// callback, next to `cat` of the same stream straight into /dev/null.
#include "CobaltineKit/Pty/PTYProcess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <future>

#include <spawn.h>
#include <sys/wait.h>

using namespace cobaltine;

namespace {

constexpr qsizetype kStreamBytes = 64 * 1024 * 1024;

// A text file of 80-column lines, made once per run.
const QString& streamFile() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("stream.txt"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) std::abort();
        QByteArray line;
        for (int i = 0; i < 79; ++i) line.append(char('!' + i % 90));
        line.append('\n');
        QByteArray block;
        while (block.size() < 1024 * 1024) block.append(line);
        block.truncate(1024 * 1024);
        for (qsizetype written = 0; written < kStreamBytes; written += block.size()) out.write(block);
        return file;
    }();
    return path;
}

// Streams the file through a pseudo-terminal; `script` decides how the child prints it.
void streamThroughTerminal(benchmark::State& state, const QString& script) {
    const LaunchSpec spec{QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), script, QStringLiteral("sh"), streamFile()},
                          {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                          QDir::tempPath()};
    std::int64_t delivered = 0;
    for (auto _ : state) {
        std::atomic<std::int64_t> bytes{0};
        std::promise<int> exited;
        auto handle = PTYProcess::spawn(
            spec, {200, 50}, [&](QByteArrayView chunk) { bytes.fetch_add(chunk.size(), std::memory_order_relaxed); },
            [&](int code) { exited.set_value(code); });
        if (exited.get_future().get() != 0) state.SkipWithError("child failed");
        delivered += bytes.load();
    }
    state.SetBytesProcessed(delivered);
    state.counters["MB/s"] = benchmark::Counter(double(delivered) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PTYStream(benchmark::State& state) { streamThroughTerminal(state, QStringLiteral("cat \"$1\"")); }

// Without output post-processing (no CR added before each LF), as a full-screen program would print.
void BM_PTYStreamRawOutput(benchmark::State& state) {
    streamThroughTerminal(state, QStringLiteral("stty -opost; cat \"$1\""));
}

void BM_CatToDevNull(benchmark::State& state) {
    const QByteArray file = QFile::encodeName(streamFile());
    char sh[] = "/bin/sh", dashC[] = "-c", script[] = "cat \"$1\" > /dev/null", name[] = "sh";
    char* argv[] = {sh, dashC, script, name, const_cast<char*>(file.constData()), nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, sh, nullptr, nullptr, argv, envp) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
    state.counters["MB/s"] =
        benchmark::Counter(double(state.iterations() * kStreamBytes) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PTYStream)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PTYStreamRawOutput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatToDevNull)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
