// Fifty console cards on a 1600 × 1000 board view, each fed coloured output (200 KB/s by default, 10 MB/s in
// all) through TerminalHost::feed by a paced feeder thread, while the board pans and zooms without pause for
// 10 s. Prints the output rate achieved, p50 and p99 frame times and the process's CPU use. Goal: p99 ≤ 16 ms
// on 2 cores.
//   MIRVEL_BENCH_RATE   bytes per second per card (e.g. 1000000 once the own engine lands)
//   MIRVEL_BENCH_PTYS=1 fifty real pseudo-terminals instead, each child writing its share steadily, a small chunk
//                       every 20 ms, as an agent streams its output
//   MIRVEL_BENCH_PTY_BURSTS=1 with PTYS: each child prints a second's share at once, once a second (`cat` in a
//                       shell loop), so the fifty write in bursts together
//   MIRVEL_BENCH_SECONDS how long to run
//   MIRVEL_BENCH_ZOOM   a fixed zoom (the camera only pans), to look at one zoom alone
//   MIRVEL_BENCH_TRACE=1 each frame over 16 ms on stderr: its CPU time, its wait for a core, its paint and the
//                        rest, the output parsed in it and the pictures waiting to be redrawn after it
//   MIRVEL_BENCH_TRACE_MS the trace's threshold instead of 16 ms
// A frame is one pass: the camera moves, the event loop runs (bounded), and the viewport paints once. Besides
// wall time it prints the main thread's CPU time per frame, which a busy machine disturbs less.
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalView/TerminalRefreshQueue.h"
#include "Mirvel/Cards/ConsoleCardView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

using namespace cobaltine;

namespace {

constexpr int kCards = 50;
constexpr QSize kViewport(1600, 1000);

QByteArray colouredLines(qsizetype bytes, unsigned seed) {
    QByteArray out;
    std::mt19937 random(seed);
    while (out.size() < bytes) {
        for (int word = 0; word < 10; ++word) {
            out += "\x1b[3" + QByteArray::number(random() % 8) + 'm';
            if (random() % 6 == 0) out += "\x1b[1m";
            const int length = 2 + static_cast<int>(random() % 8);
            for (int i = 0; i < length; ++i) out.append(static_cast<char>('a' + random() % 26));
            out += "\x1b[0m ";
        }
        out += "\r\n";
    }
    return out;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread's CPU time: a frame's cost apart from waiting for a core on a busy machine.
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// How long the calling thread has waited for a core (the scheduler's run-queue delay): what other threads and
// processes on the same cores took from a frame.
double threadWaitMilliseconds() {
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) / 1e6 : 0;
}

// Busy and total jiffies of the cores this process may run on: shows what else ran there.
std::pair<qint64, qint64> coreTimes() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly)) return {0, 0};
    qint64 busy = 0;
    qint64 total = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("cpu") || line.startsWith("cpu ")) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || !CPU_ISSET(fields[0].mid(3).toInt(), &allowed)) continue;
        for (int i = 1; i < fields.size(); ++i) {
            total += fields[i].toLongLong();
            if (i != 4 && i != 5) busy += fields[i].toLongLong();  // all but idle and iowait
        }
    }
    return {busy, total};
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::clamp(p * double(values.size() - 1), 0.0, double(values.size() - 1)));
    return values[at];
}

// Feeds every host its share every 5 ms from its own thread, as pseudo-terminal readers would.
class PacedFeeder {
public:
    PacedFeeder(std::vector<TerminalHost*> hosts, qint64 bytesPerSecond)
        : m_hosts(std::move(hosts)), m_rate(bytesPerSecond), m_text(colouredLines(1 << 20, 5)) {
        m_thread = std::thread([this] { run(); });
    }
    ~PacedFeeder() {
        m_stop = true;
        m_thread.join();
    }
    qint64 fed() const { return m_fed; }

private:
    void run() {
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> offsets(m_hosts.size(), 0);
        qint64 sent = 0;  // per host
        while (!m_stop) {
            const qint64 owed = m_rate * clock.nsecsElapsed() / 1'000'000'000 - sent;
            if (owed > 0) {
                for (std::size_t i = 0; i < m_hosts.size(); ++i) {
                    qint64 left = owed;
                    while (left > 0) {
                        const qint64 at = (offsets[i] + qint64(i) * 4099) % m_text.size();
                        const qint64 n = std::min(left, m_text.size() - at);
                        m_hosts[i]->feed(QByteArrayView(m_text.constData() + at, n));
                        offsets[i] += n;
                        left -= n;
                    }
                }
                sent += owed;
                m_fed += owed * qint64(m_hosts.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<TerminalHost*> m_hosts;
    qint64 m_rate;
    QByteArray m_text;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_fed{0};
    std::thread m_thread;
};

// Times every paint of the viewport, whoever asks for it.
class PaintClock : public QObject {
public:
    int count = 0;
    qint64 nanoseconds = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        ++count;
        QElapsedTimer timer;
        timer.start();
        static_cast<QWidget*>(watched)->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        nanoseconds += timer.nsecsElapsed();
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 rate = qEnvironmentVariableIsSet("MIRVEL_BENCH_RATE")
                            ? qEnvironmentVariable("MIRVEL_BENCH_RATE").toLongLong()
                            : 200 * 1000;
    const bool ptys = qEnvironmentVariableIntValue("MIRVEL_BENCH_PTYS") == 1;
    const bool bursts = ptys && qEnvironmentVariableIntValue("MIRVEL_BENCH_PTY_BURSTS") == 1;
    const double seconds = qEnvironmentVariableIsSet("MIRVEL_BENCH_SECONDS")
                               ? qEnvironmentVariable("MIRVEL_BENCH_SECONDS").toDouble()
                               : 10.0;

    QGraphicsScene scene(QRectF(-20000, -20000, 40000, 40000));
    QGraphicsView view(&scene);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.setTransformationAnchor(QGraphicsView::NoAnchor);
    view.setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    // As the board's own view: a see-through viewport, which Qt repaints where the camera moved it rather than
    // first copying the old frame over by the scroll.
    view.setCacheMode(QGraphicsView::CacheNone);
    view.viewport()->setAutoFillBackground(false);
    view.viewport()->setAttribute(Qt::WA_TranslucentBackground);
    view.resize(kViewport);
    view.show();

    std::vector<std::unique_ptr<TerminalHost>> hosts;
    std::vector<TerminalHost*> raw;
    std::vector<mirvel::ConsoleCardView*> cards;
    for (int i = 0; i < kCards; ++i) {
        auto host = std::make_unique<TerminalHost>(TerminalFront::boardItem, TerminalHost::defaultFont(12), 1000,
                                                   TerminalCursorStyle::steadyBlock);
        host->apply(TerminalAppearance::standard());
        auto* card =
            new mirvel::ConsoleCardView(host.get(), QStringLiteral("Card %1").arg(i), AgentKind::claude, Qt::red);
        scene.addItem(card);
        card->setBoardFrame(QRectF((i % 10) * 660, (i / 10) * 440, 640, 420));
        raw.push_back(host.get());
        cards.push_back(card);
        hosts.push_back(std::move(host));
    }
    QApplication::processEvents();

    // Output: paced feeders, or children on real pseudo-terminals writing their share steadily or once a second.
    QTemporaryDir dir;
    std::vector<std::shared_ptr<PTYProcess>> children;
    std::unique_ptr<PacedFeeder> feeder;
    // Shared with the readers, which may still deliver a last chunk after the children are killed.
    const auto ptyCount = std::make_shared<std::atomic<qint64>>(0);
    std::atomic<qint64>& ptyBytes = *ptyCount;
    QElapsedTimer spawning;
    spawning.start();
    if (ptys) {
        const QString path = dir.filePath(QStringLiteral("share.txt"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(colouredLines(rate, 9));
        file.close();
        for (TerminalHost* host : raw) {
            LaunchSpec spec;
            if (bursts) {
                spec.executable = QStringLiteral("/bin/sh");
                spec.arguments = {QStringLiteral("-c"), QStringLiteral("while :; do cat \"$1\"; sleep 1; done"),
                                  QStringLiteral("sh"), path};
            } else {
                spec.executable = QStringLiteral(MIRVEL_PACED_WRITER);
                spec.arguments = {path, QString::number(rate)};
            }
            spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                {QStringLiteral("TERM"), QStringLiteral("xterm-256color")}};
            spec.cwd = dir.path();
            auto child = PTYProcess::spawn(
                spec, PTYSize{88, 24},
                // As a console feeds its terminal: through the sink alone, which outlives the host.
                [feed = host->threadSafeFeed(), ptyCount](QByteArrayView chunk) {
                    *ptyCount += chunk.size();
                    feed(chunk);
                },
                [](int) {});
            host->attachBackpressure(child);
            children.push_back(child);
        }
    } else {
        feeder = std::make_unique<PacedFeeder>(raw, rate);
    }
    const double spawnMs = double(spawning.nsecsElapsed()) / 1e6;

    PaintClock paintClock;
    view.viewport()->installEventFilter(&paintClock);

    // The camera: a slow circle over the cards while the zoom swings between 0.2 and 1.2.
    std::vector<double> frames;
    std::vector<double> paints;  // the viewport's paints alone
    std::vector<double> parses;  // the rest: parsing output, timers, the scene's bookkeeping
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = cpuSeconds();
    const auto coresStart = coreTimes();
    const bool trace = qEnvironmentVariableIsSet("MIRVEL_BENCH_TRACE");
    const int traceMilliseconds = qEnvironmentVariableIsSet("MIRVEL_BENCH_TRACE_MS")
                                      ? qEnvironmentVariableIntValue("MIRVEL_BENCH_TRACE_MS")
                                      : 16;
    // Output taken in so far: fed, less what still waits in the sinks.
    const auto taken = [&] {
        qint64 waiting = 0;
        for (TerminalHost* host : raw) waiting += qint64(host->surface()->outputSink()->backlog());
        return (ptys ? ptyBytes.load() : feeder->fed()) - waiting;
    };
    const QPointF middle(3300, 1100);
    // To look at one zoom alone.
    const double fixedZoom = qEnvironmentVariable("MIRVEL_BENCH_ZOOM").toDouble();
    QElapsedTimer frame;
    int paintCount = 0;
    std::vector<double> frameCpu;  // the main thread's CPU time in each frame
    while (clock.elapsed() < qint64(seconds * 1000)) {
        frame.start();
        const double cpuAtStart = threadCpuMilliseconds();
        const double waitAtStart = trace ? threadWaitMilliseconds() : 0;
        const qint64 takenAtStart = trace ? taken() : 0;
        const double t = double(clock.elapsed()) / 1000;
        const qreal zoom = fixedZoom > 0 ? fixedZoom : 0.7 + 0.5 * std::sin(t * 1.3);
        const QPointF centre = middle + QPointF(2400 * std::cos(t * 0.4), 700 * std::sin(t * 0.7));
        view.setTransform(QTransform::fromScale(zoom, zoom));
        view.centerOn(centre);
        for (mirvel::ConsoleCardView* card : cards) card->setBoardZoom(zoom);
        // Bounded: fifty floods could keep the queue from ever running dry.
        QApplication::processEvents(QEventLoop::AllEvents, 8);
        // The camera's move asked for a paint, which the loop usually delivered; one paint a frame, as on screen.
        if (paintClock.count == 0) view.viewport()->repaint();
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        frameCpu.push_back(threadCpuMilliseconds() - cpuAtStart);
        paints.push_back(double(paintClock.nanoseconds) / 1e6);
        parses.push_back(double(frame.nsecsElapsed() - paintClock.nanoseconds) / 1e6);
        if (trace && frames.back() > traceMilliseconds)
            std::fprintf(stderr,
                         "t=%.2f zoom=%.2f frame=%.1f cpu=%.1f wait=%.1f paint=%.1f rest=%.1f parsed=%lldK "
                         "queued=%d\n",
                         t, zoom, frames.back(), frameCpu.back(), threadWaitMilliseconds() - waitAtStart, paints.back(),
                         parses.back(), (taken() - takenAtStart) / 1024, TerminalRefreshQueue::instance().waiting());
        paintCount += paintClock.count;
        paintClock.count = 0;
        paintClock.nanoseconds = 0;
    }
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    const auto coresEnd = coreTimes();
    const qint64 bytes = ptys ? ptyBytes.load() : feeder->fed();
    // What was fed but not yet parsed: the achieved rate is what the terminals took in.
    qint64 waiting = 0;
    for (TerminalHost* host : raw) waiting += qint64(host->surface()->outputSink()->backlog());
    feeder.reset();
    for (auto& child : children) child->kill9();

    std::printf("board_cards: %d cards, %s, asked %.1f MB/s in all\n", kCards,
                ptys ? (bursts ? "real pseudo-terminals, children writing once a second"
                               : "real pseudo-terminals, children writing steadily")
                     : "paced feeders", double(rate) * kCards / 1e6);
    if (ptys) std::printf("  children started %.1f ms on the main thread for %d\n", spawnMs, kCards);
    std::printf("  output achieved  %.2f MB/s parsed (%.2f MB/s fed, %.1f MB left waiting)\n",
                double(bytes - waiting) / 1e6 / wall, double(bytes) / 1e6 / wall, double(waiting) / 1e6);
    std::printf("  frames           %zu in %.1f s (%.1f fps)\n", frames.size(), wall, double(frames.size()) / wall);
    std::printf("  frame time       p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(frames, 0.5),
                percentile(frames, 0.99), percentile(frames, 1.0));
    std::printf("  frame CPU        p50 %.2f ms, p99 %.2f ms (the main thread's own time)\n", percentile(frameCpu, 0.5),
                percentile(frameCpu, 0.99));
    std::printf("  paint alone      p50 %.2f ms, p99 %.2f ms (%.2f paints a frame)\n", percentile(paints, 0.5),
                percentile(paints, 0.99), double(paintCount) / double(std::max<std::size_t>(1, frames.size())));
    std::printf("  all but paint    p50 %.2f ms, p99 %.2f ms\n", percentile(parses, 0.5), percentile(parses, 0.99));
    std::printf("  CPU              %.0f %% of one core\n", 100 * cpu / wall);
    const qint64 jiffies = coresEnd.second - coresStart.second;
    if (jiffies > 0)
        std::printf("  cores allowed    %.0f %% busy, this process and its children included\n",
                    100.0 * double(coresEnd.first - coresStart.first) / double(jiffies));
    for (auto* card : cards) delete card;
    return 0;
}
