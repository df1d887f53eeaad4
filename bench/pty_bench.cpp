// Output throughput of a child writing a large stream through the pseudo-terminal to the output
// callback, next to `cat` of the same stream straight into /dev/null; the same stream end to end, each read
// parsed by a terminal engine of 120x40 with 10,000 lines of scrollback as it arrives (goal: 0.9x the raw
// read rate, printed at the end from the same run, the repetitions interleaved; --benchmark_repetitions=3 takes
// each one's best); and what one start of a child on a pseudo-terminal costs the calling thread in a big,
// multithreaded parent: the spawn used now against the fork it replaced (forkpty, which copies the parent's
// page tables).
#include "CobaltineKit/Pty/PTYLaunch.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

constexpr qsizetype kStreamBytes = 64 * 1024 * 1024;
constexpr int kRows = 40;
constexpr int kCols = 120;
constexpr int kScrollback = 10000;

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

// The rate of each stream in every repetition, for the ratio of the best ones printed at the end.
std::vector<double> g_rawReadRates;
std::vector<double> g_endToEndRates;

// Streams the file through a pseudo-terminal; `script` decides how the child prints it. Returns the rate in MB/s.
double streamThroughTerminal(benchmark::State& state, const QString& script) {
    const LaunchSpec spec{QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), script, QStringLiteral("sh"), streamFile()},
                          {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                          QDir::tempPath()};
    std::int64_t delivered = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<std::int64_t> bytes{0};
        std::promise<int> exited;
        const auto began = std::chrono::steady_clock::now();
        auto handle = PTYProcess::spawn(
            spec, {kCols, kRows},
            [&](QByteArrayView chunk) { bytes.fetch_add(chunk.size(), std::memory_order_relaxed); },
            [&](int code) { exited.set_value(code); });
        if (exited.get_future().get() != 0) state.SkipWithError("child failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        delivered += bytes.load();
    }
    state.SetBytesProcessed(delivered);
    state.counters["MB/s"] = benchmark::Counter(double(delivered) / 1e6, benchmark::Counter::kIsRate);
    return seconds > 0 ? double(delivered) / 1e6 / seconds : 0;
}

void BM_PTYStream(benchmark::State& state) {
    g_rawReadRates.push_back(streamThroughTerminal(state, QStringLiteral("cat \"$1\"")));
}

// End to end, as a console takes output: the reader thread sends each read into the engine's output sink, as the
// terminal host's feed does; the sink's wake-up brings the engine's thread (here the benchmark's, woken through a
// condition variable where a console's event loop runs a queued call) to parse what is queued, as the engine's
// drain does; past the sink's high-water mark (`TerminalOutputSink::highWater`) the reading pauses, as the host's
// back-pressure has it.
void BM_PTYStreamIntoEngine(benchmark::State& state) {
    TerminalEngine engine(kRows, kCols, kScrollback);
    const std::shared_ptr<TerminalOutputSink> sink = engine.outputSink();
    std::mutex lock;
    std::condition_variable changed;
    bool queued = false;
    bool ended = false;
    sink->setWakeHandler([&] {
        std::lock_guard guard(lock);
        queued = true;
        changed.notify_one();
    });
    const LaunchSpec spec{QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("cat \"$1\""), QStringLiteral("sh"), streamFile()},
                          {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                          QDir::tempPath()};
    std::int64_t parsed = 0;
    double seconds = 0;
    for (auto _ : state) {
        ended = false;
        const auto began = std::chrono::steady_clock::now();
        const auto handle = PTYProcess::spawn(
            spec, {kCols, kRows}, [sink](QByteArrayView chunk) { sink->send(chunk); },
            [&](int) {
                std::lock_guard guard(lock);
                ended = true;
                changed.notify_one();
            });
        sink->setBackpressureHandler([weak = std::weak_ptr<PTYProcess>(handle)](bool paused) {
            if (const auto pty = weak.lock()) paused ? pty->pauseReading() : pty->resumeReading();
        });
        QByteArray chunk;
        for (;;) {
            bool last = false;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return queued || ended; });
                queued = false;
                last = ended;  // the exit comes after the last output
            }
            while (sink->take(chunk, TerminalEngine::sliceBytes)) {
                engine.write(chunk);
                parsed += chunk.size();
            }
            benchmark::DoNotOptimize(engine.takeDamagedRows());
            if (last) break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    sink->setWakeHandler(nullptr);
    sink->setBackpressureHandler(nullptr);
    state.SetBytesProcessed(parsed);
    state.counters["MB/s"] = benchmark::Counter(double(parsed) / 1e6, benchmark::Counter::kIsRate);
    if (seconds > 0) g_endToEndRates.push_back(double(parsed) / 1e6 / seconds);
}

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

// The weight of an application: `megabytes` of touched memory and idle threads, as long as it lives.
class HeavyParent {
public:
    HeavyParent(int megabytes, int threads) : m_ballast(std::size_t(megabytes) << 20) {
        for (std::size_t i = 0; i < m_ballast.size(); i += 4096) m_ballast[i] = char(i);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                std::unique_lock guard(m_mutex);
                m_changed.wait(guard, [this] { return m_done; });
            });
    }
    ~HeavyParent() {
        {
            std::lock_guard guard(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

private:
    std::vector<char> m_ballast;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};

char trueProgram[] = "/bin/true";
char* const trueArgv[] = {trueProgram, nullptr};
char pathEntry[] = "PATH=/usr/bin:/bin";
char* const minimalEnvp[] = {pathEntry, nullptr};

// The start consoles had before: forkpty, then the child resets its signals, enters the folder, closes the rest.
pid_t forkptyStart(int& master) {
    winsize windowSize{};
    windowSize.ws_row = 24;
    windowSize.ws_col = 80;
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigset_t emptySet;
    sigemptyset(&emptySet);
    const pid_t pid = forkpty(&master, nullptr, nullptr, &windowSize);
    if (pid == 0) {
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            if (signalNumber != SIGKILL && signalNumber != SIGSTOP) sigaction(signalNumber, &defaultAction, nullptr);
        sigprocmask(SIG_SETMASK, &emptySet, nullptr);
        if (chdir("/tmp") != 0) _exit(126);
        close_range(3, ~0U, 0);
        execve(trueProgram, trueArgv, minimalEnvp);
        _exit(127);
    }
    return pid;
}

pid_t launchStart(int& master) {
    std::string slaveName;
    master = PTYLaunch::openTerminal({80, 24}, slaveName);
    return PTYLaunch::spawnOn(slaveName.c_str(), trueProgram, trueArgv, minimalEnvp, "/tmp").pid;
}

// Time the calling thread spends in one start, in a parent of state.range(0) MB and 16 idle threads; the child
// is collected outside the measured time.
template <pid_t (*start)(int&)>
void BM_SpawnCost(benchmark::State& state) {
    HeavyParent parent(int(state.range(0)), 16);
    for (auto _ : state) {
        int master = -1;
        const auto began = std::chrono::steady_clock::now();
        const pid_t pid = start(master);
        const auto took = std::chrono::steady_clock::now() - began;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (pid <= 0) state.SkipWithError("no child");
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        ::close(master);
    }
}

void BM_SpawnCostForkpty(benchmark::State& state) { BM_SpawnCost<forkptyStart>(state); }
void BM_SpawnCostVforkSpawn(benchmark::State& state) { BM_SpawnCost<launchStart>(state); }

}  // namespace

BENCHMARK(BM_SpawnCostForkpty)->Arg(40)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnCostVforkSpawn)->Arg(40)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PTYStream)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PTYStreamIntoEngine)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PTYStreamRawOutput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatToDevNull)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The streams' repetitions run in a random order unless told otherwise, so that a machine whose load changes
    // during the run weighs on the end-to-end and the raw stream alike.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(arguments.begin(), arguments.end(), [](const char* argument) {
            return std::strstr(argument, "--benchmark_enable_random_interleaving") == argument;
        }))
        arguments.push_back(interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_rawReadRates.empty() && !g_endToEndRates.empty()) {
        const auto [rawLow, rawHigh] = std::minmax_element(g_rawReadRates.begin(), g_rawReadRates.end());
        const auto [endLow, endHigh] = std::minmax_element(g_endToEndRates.begin(), g_endToEndRates.end());
        std::printf("\nend to end into the engine %.1f MB/s (runs %.1f-%.1f), raw read %.1f MB/s (runs %.1f-%.1f): "
                    "%.2fx (goal 0.9x)\n",
                    *endHigh, *endLow, *endHigh, *rawHigh, *rawLow, *rawHigh, *endHigh / *rawHigh);
    }
    return 0;
}
