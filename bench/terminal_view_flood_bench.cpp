// A console flooded by `yes` for 10 s (MIRVEL_FLOOD_SECONDS), wired as the application wires one: the
// child's output through the host's thread-safe feed, back-pressure from the host to the child, parsing on
// the main thread's event loop. Targets: the process grows by less than 64 MB, and a line the child prints
// right after `yes` stops is on the screen within 1 s.
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

using namespace cobaltine;

namespace {

// The second field of statm is the resident size in pages: 25,600 pages of 4096 bytes give 100 MB.
// Returns 0 when the file can't be read.
double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void BM_YesFlood(benchmark::State& state) {
    const int seconds =
        qEnvironmentVariableIsSet("MIRVEL_FLOOD_SECONDS") ? qEnvironmentVariableIntValue("MIRVEL_FLOOD_SECONDS") : 10;
    for (auto _ : state) {
        TerminalHost host(TerminalHost::defaultFont(12), 10000, TerminalCursorStyle::steadyBlock);
        TerminalView* view = host.view();
        view->resize(120 * view->painter().cellWidth(), 40 * view->painter().cellHeight());
        view->show();
        QApplication::processEvents();
        // Taken once the view is shown, so the cost of creating the window is not counted as
        // growth.
        const double before = residentMegabytes();

        LaunchSpec spec;
        spec.executable = QStringLiteral("/bin/sh");
        // `wait` returns only when `yes` is gone, so the marker is printed after all of its
        // output. The leading line break ends a line `yes` may have left half written. The marker
        // carries the child's clock in nanoseconds, and `sleep` then keeps the terminal open until
        // the loop below has seen it.
        spec.arguments = {QStringLiteral("-c"),
                          QStringLiteral("yes & y=$!; sleep %1; kill $y; wait $y 2>/dev/null;"
                                         " printf '\\r\\nflood-over %s\\r\\n' \"$(date +%s%N)\"; exec sleep 60")
                              .arg(seconds)};
        spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                            {QStringLiteral("TERM"), QStringLiteral("xterm-256color")}};
        spec.cwd = QStringLiteral("/");
        const std::shared_ptr<PTYHandle> child =
            RealPTYSpawner().spawn(spec, TerminalHost::ptySize(120, 40), host.threadSafeFeed(), [](int) {});
        host.followChild(child);

        double largest = before;
        std::size_t largestBacklog = 0;
        QElapsedTimer sample;
        sample.start();
        const QRegularExpression marker(QStringLiteral("flood-over (\\d+)"));
        // Stays -1 in the results if the marker never reaches the screen.
        double latencyMs = -1;
        QElapsedTimer limit;
        limit.start();
        // Allows 30 s beyond the flood, so 40 s by default, after which the loop gives up.
        while (limit.elapsed() < (seconds + 30) * 1000) {
            // Parsing happens in this event loop, so the marker can only appear while it keeps
            // turning.
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            largestBacklog = std::max(largestBacklog, view->outputSink()->backlog());
            // The backlog is cheap to read and is checked on each turn; memory and the screen text
            // only every 100 ms, so the latency can read up to about that much too high.
            if (sample.elapsed() >= 100) {
                sample.restart();
                largest = std::max(largest, residentMegabytes());
                const QRegularExpressionMatch found = marker.match(view->engine().screenText());
                if (found.hasMatch()) {
                    // Nanoseconds to milliseconds: a marker stamped 1,770,000,000,500,000,000 and
                    // found at 1,770,000,000,620 ms gives 120 ms.
                    latencyMs = double(QDateTime::currentMSecsSinceEpoch()) - found.captured(1).toDouble() / 1e6;
                    break;
                }
            }
        }
        // By now the shell has normally replaced itself with `sleep 60`; killing it avoids waiting
        // that out.
        child->kill9();
        state.SetIterationTime(double(limit.elapsed()) / 1000.0);
        state.counters["rss_growth_MB"] = largest - before;
        state.counters["marker_latency_ms"] = latencyMs;
        state.counters["largest_backlog_MB"] = double(largestBacklog) / (1024.0 * 1024.0);
        state.counters["flood_s"] = seconds;
    }
}

}  // namespace

BENCHMARK(BM_YesFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction. A value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
