// The practice board's parts, each next to a baseline measured in the same run:
// - an echo of a scripted console, from the write to the byte parsed by a terminal engine as a console's terminal
//   takes it (target: at most 5 ms), against the same road from a real pseudo-terminal running `cat`;
// - making a sandbox with its whole layout (target: at most 20 ms), against the same folders and files written
//   plainly, with neither atomic replacement nor a sync;
// - what one running scripted console costs in resident memory besides its terminal (target: at most 100 KB),
//   against an idle thread, the floor of a console's own queue.
// The figures and the targets are printed at the end.
#include "CobaltineKit/Onboarding/PracticeSandbox.h"
#include "CobaltineKit/Onboarding/ScriptedPTYSpawner.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Output as a console's terminal takes it: sent into the engine's sink on the producer's thread; the bench's
// thread, woken as a console's event loop would be, parses what is queued.
class EngineTerminal {
public:
    EngineTerminal() : m_engine(40, 120, 1000), m_sink(m_engine.outputSink()) {
        m_sink->setWakeHandler([this] {
            std::lock_guard guard(m_lock);
            m_woken = true;
            m_changed.notify_one();
        });
    }
    ~EngineTerminal() { m_sink->setWakeHandler(nullptr); }

    PTYOutputHandler feed() {
        return [sink = m_sink](QByteArrayView chunk) { sink->send(chunk); };
    }
    // Parses output until `bytes` more have reached the engine.
    void parse(qint64 bytes) {
        QByteArray chunk;
        while (m_parsed < m_wanted + bytes) {
            {
                std::unique_lock guard(m_lock);
                m_changed.wait_for(guard, 1s, [this] { return m_woken; });
                m_woken = false;
            }
            while (m_sink->take(chunk, TerminalEngine::sliceBytes)) {
                m_engine.write(chunk);
                m_parsed += chunk.size();
            }
        }
        m_wanted += bytes;
    }

private:
    TerminalEngine m_engine;
    std::shared_ptr<TerminalOutputSink> m_sink;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_woken = false;
    qint64 m_parsed = 0;
    qint64 m_wanted = 0;
};

struct Figures {
    double scriptedEchoUs = 0;
    double ptyEchoUs = 0;
    double createMs = 0;
    double plainLayoutMs = 0;
    double consoleKB = 0;
    double threadKB = 0;
} g_figures;

// One byte typed and its echo parsed, then erased again (three bytes back), so the line never grows.
double echoRoundTrips(benchmark::State& state, PTYHandle& pty, EngineTerminal& terminal, qint64 eraseEcho) {
    double seconds = 0;
    for (auto _ : state) {
        const auto began = Clock::now();
        pty.write("a");
        terminal.parse(1);
        seconds += std::chrono::duration<double>(Clock::now() - began).count();
        pty.write("\x7f");
        terminal.parse(eraseEcho);
    }
    const double perEcho = seconds / double(state.iterations()) * 1e6;
    state.counters["echo_us"] = perEcho;
    return perEcho;
}

void BM_ScriptedEcho(benchmark::State& state) {
    EngineTerminal terminal;
    ScriptedPTYSpawner spawner;
    const auto pty = spawner.spawn({"/sandbox/bin/practice-zsh", {}, {}, "/"}, {120, 40}, terminal.feed(), nullptr);
    terminal.parse(PracticeScript::banner(AgentKind::zsh, false).size());
    g_figures.scriptedEchoUs = echoRoundTrips(state, *pty, terminal, 3);
    pty->terminate();
}
BENCHMARK(BM_ScriptedEcho)->Unit(benchmark::kMicrosecond);

void BM_PseudoTerminalEcho(benchmark::State& state) {
    EngineTerminal terminal;
    // The terminal driver echoes as it does for any program that reads a line; `cat` only waits.
    const LaunchSpec spec{"/bin/cat", {}, {{"PATH", "/usr/bin:/bin"}}, "/"};
    const auto pty = PTYProcess::spawn(spec, {120, 40}, terminal.feed(), nullptr);
    g_figures.ptyEchoUs = echoRoundTrips(state, *pty, terminal, 3);
    pty->kill9();
}
BENCHMARK(BM_PseudoTerminalEcho)->Unit(benchmark::kMicrosecond);

void BM_CreateSandbox(benchmark::State& state) {
    QTemporaryDir base;
    double seconds = 0;
    for (auto _ : state) {
        const auto began = Clock::now();
        const PracticeSandbox::Created made = PracticeSandbox::create({base.path()}, {});
        seconds += std::chrono::duration<double>(Clock::now() - began).count();
        state.PauseTiming();
        if (const auto* sandbox = std::get_if<PracticeSandbox>(&made))
            sandbox->remove();
        else
            state.SkipWithError("no sandbox");
        state.ResumeTiming();
    }
    g_figures.createMs = seconds / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_CreateSandbox)->Unit(benchmark::kMillisecond);

void BM_PlainLayout(benchmark::State& state) {
    QTemporaryDir base;
    double seconds = 0;
    for (auto _ : state) {
        const auto began = Clock::now();
        const QDir root(base.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        for (const char* folder : {"data", "project", "bin", "claude/sessions", "claude/projects", "codex/sessions"})
            root.mkpath(QLatin1String(folder));
        for (const char* file : {"project/README.md", "bin/practice-claude", "bin/practice-codex"}) {
            QFile out(root.filePath(QLatin1String(file)));
            if (!out.open(QIODevice::WriteOnly) || out.write("#!/bin/sh\nexit 0\n") < 0) state.SkipWithError("write");
        }
        seconds += std::chrono::duration<double>(Clock::now() - began).count();
        state.PauseTiming();
        QDir(root).removeRecursively();
        state.ResumeTiming();
    }
    g_figures.plainLayoutMs = seconds / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_PlainLayout)->Unit(benchmark::kMillisecond);

// Resident memory of the process, in KB.
double residentKB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

constexpr int kConsoles = 200;

// Consoles that each showed their banner and answered a line, every one still running.
void BM_ConsoleMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable changed;
        int prompts = 0;
        const auto counted = [&](QByteArrayView chunk) {
            if (!chunk.endsWith(PracticeScript::prompt(AgentKind::claude))) return;
            std::lock_guard guard(lock);
            ++prompts;
            changed.notify_one();
        };
        const auto waitFor = [&](int count) {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return prompts >= count; });
        };
        ScriptedPTYSpawner spawner({1ms, 1ms});
        std::vector<std::shared_ptr<PTYHandle>> consoles;
        consoles.reserve(kConsoles);
        const double before = residentKB();
        for (int i = 0; i < kConsoles; ++i)
            consoles.push_back(spawner.spawn(
                {"/sandbox/bin/practice-claude", {}, {{"COBALTINE_CONSOLE_ID", QUuid::createUuid().toString()}}, "/"},
                {120, 40}, counted, nullptr));
        waitFor(kConsoles);
        for (const auto& console : consoles) console->write("hello\r");
        waitFor(2 * kConsoles);
        g_figures.consoleKB = (residentKB() - before) / kConsoles;
        for (const auto& console : consoles) console->terminate();
    }
    state.counters["KB_per_console"] = g_figures.consoleKB;
}
BENCHMARK(BM_ConsoleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleThreadMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        int started = 0;
        std::vector<std::thread> threads;
        const double before = residentKB();
        for (int i = 0; i < kConsoles; ++i)
            threads.emplace_back([&] {
                std::unique_lock guard(lock);
                ++started;
                changed.notify_all();
                changed.wait(guard, [&] { return done; });
            });
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return started == kConsoles; });
        }
        g_figures.threadKB = (residentKB() - before) / kConsoles;
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) thread.join();
    }
    state.counters["KB_per_thread"] = g_figures.threadKB;
}
BENCHMARK(BM_IdleThreadMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = g_figures;
    std::printf("\nscripted echo %.1f us (target <= 5000 us: %s), %.2fx a pseudo-terminal's echo (%.1f us)\n",
                f.scriptedEchoUs, f.scriptedEchoUs <= 5000 ? "met" : "MISSED",
                f.ptyEchoUs > 0 ? f.scriptedEchoUs / f.ptyEchoUs : 0.0, f.ptyEchoUs);
    std::printf("sandbox made in %.2f ms (target <= 20 ms: %s), %.2fx the plain layout (%.2f ms)\n", f.createMs,
                f.createMs <= 20 ? "met" : "MISSED", f.plainLayoutMs > 0 ? f.createMs / f.plainLayoutMs : 0.0,
                f.plainLayoutMs);
    std::printf("a running scripted console: %.1f KB (target <= 100 KB: %s), %.2fx an idle thread (%.1f KB)\n",
                f.consoleKB, f.consoleKB <= 100 ? "met" : "MISSED", f.threadKB > 0 ? f.consoleKB / f.threadKB : 0.0,
                f.threadKB);
    return 0;
}
