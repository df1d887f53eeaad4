// Drawing and end-to-end throughput of the terminal view. Goals: a full repaint of a 120x40 screen of
// coloured text within 2 ms, a frame with one changed row within 0.3 ms. End to end: a child writing a
// large file through the pseudo-terminal into a visible (offscreen) view, against the same bytes sent
// to tmux (a detached session) when it is installed.
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <random>

using namespace cobaltine;

namespace {

constexpr int kRows = 40;
constexpr int kCols = 120;

// Lines of words in `colours` colours (16: the ANSI ones, as most programs use; 256: every word its
// own), some bold or underlined, some on coloured backgrounds.
QByteArray colouredText(qsizetype bytes, unsigned seed, int colours = 16) {
    QByteArray out;
    std::mt19937 random(seed);
    while (out.size() < bytes) {
        int used = 0;
        while (used < kCols - 12) {
            out += "\x1b[38;5;" + QByteArray::number(random() % colours) + 'm';
            if (random() % 5 == 0) out += "\x1b[48;5;" + QByteArray::number(random() % (colours / 2)) + 'm';
            if (random() % 7 == 0) out += "\x1b[1m";
            if (random() % 11 == 0) out += "\x1b[4m";
            const int length = 2 + static_cast<int>(random() % 9);
            for (int i = 0; i < length; ++i) out.append(static_cast<char>('a' + random() % 26));
            out += "\x1b[0m ";
            used += length + 1;
        }
        out += "\r\n";
    }
    return out;
}

std::unique_ptr<TerminalHost> gridHost(int colours = 16) {
    auto host = std::make_unique<TerminalHost>(TerminalHost::defaultFont(12), 1000, TerminalCursorStyle::steadyBlock);
    host->apply(TerminalAppearance::standard());
    TerminalView* view = host->view();
    view->resize(kCols * view->painter().cellWidth(), kRows * view->painter().cellHeight());
    view->show();
    QApplication::processEvents();
    view->engine().write(colouredText(kRows * 1200, 1, colours));
    return host;
}

void BM_FullRepaint(benchmark::State& state) {
    auto host = gridHost(static_cast<int>(state.range(0)));
    TerminalView* view = host->view();
    QImage image(view->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    const QRectF target(QPointF(0, 0), QSizeF(view->size()));
    for (auto _ : state) {
        view->painter().invalidate();
        view->painter().paint(painter, target, view->engine(), {});
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cols"] = view->engine().cols();
    state.counters["rows"] = view->engine().rows();
    state.counters["cellW"] = view->painter().cellWidth();
    state.counters["cellH"] = view->painter().cellHeight();
}

// What the widget does when one row changed: that row is drawn anew, into its dirty region.
void BM_OneChangedRow(benchmark::State& state) {
    auto host = gridHost();
    TerminalView* view = host->view();
    QImage image(view->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    const QRectF target(QPointF(0, 0), QSizeF(view->size()));
    view->painter().paint(painter, target, view->engine(), {});
    const int h = view->painter().cellHeight();
    int n = 0;
    for (auto _ : state) {
        const int row = n % kRows;
        view->engine().write("\x1b[" + QByteArray::number(row + 1) + ";1H\x1b[3" + QByteArray::number(n % 8) +
                             "mchanged row " + QByteArray::number(n));
        ++n;
        for (int damaged : view->engine().takeDamagedRows()) {
            painter.save();
            painter.setClipRect(QRect(0, damaged * h, view->width(), h));
            view->painter().paint(painter, target, view->engine(), {});
            painter.restore();
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

struct BigFile {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
    BigFile() {
        path = dir.filePath(QStringLiteral("coloured.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        const QByteArray chunk = colouredText(4 * 1024 * 1024, 7);
        for (int i = 0; i < 16; ++i) file.write(chunk);
        size = file.size();
    }
};

BigFile& bigFile() {
    static BigFile file;
    return file;
}

void BM_EndToEndView(benchmark::State& state) {
    BigFile& file = bigFile();
    for (auto _ : state) {
        auto host = gridHost();
        bool done = false;
        host->onNotification = [&](const TerminalNotification&) { done = true; };
        LaunchSpec spec;
        spec.executable = QStringLiteral("/bin/sh");
        spec.arguments = {QStringLiteral("-c"), QStringLiteral("cat \"$1\"; printf '\\033]9;done\\007'"),
                          QStringLiteral("sh"), file.path};
        spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                            {QStringLiteral("TERM"), QStringLiteral("xterm-256color")}};
        spec.cwd = file.dir.path();
        QElapsedTimer timer;
        timer.start();
        auto handle = PTYProcess::spawn(
            spec, PTYSize{kCols, kRows}, [h = host.get()](QByteArrayView chunk) { h->feed(chunk); }, [](int) {});
        host->attachBackpressure(handle);
        while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        handle->terminate();
    }
    state.SetBytesProcessed(state.iterations() * file.size);
}

void BM_EndToEndTmux(benchmark::State& state) {
    const QString tmux = QStandardPaths::findExecutable(QStringLiteral("tmux"));
    if (tmux.isEmpty()) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    BigFile& file = bigFile();
    const QString marker = file.dir.filePath(QStringLiteral("tmux-done"));
    int run = 0;
    for (auto _ : state) {
        // A fresh server each time: a server still shutting down would refuse the new session.
        const QString socket = QStringLiteral("mirvel-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(++run);
        QFile::remove(marker);
        QElapsedTimer timer;
        timer.start();
        // A detached session parses everything into its grid, as our view does.
        QProcess::execute(
            tmux, {"-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", QString::number(kCols), "-y",
                   QString::number(kRows), QStringLiteral("cat '%1'; touch '%2'; sleep 60").arg(file.path, marker)});
        while (!QFile::exists(marker) && timer.elapsed() < 120000) QThread::usleep(2000);
        if (!QFile::exists(marker)) state.SkipWithError("tmux did not finish");
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QProcess::execute(tmux, {"-L", socket, "kill-server"});
    }
    state.SetBytesProcessed(state.iterations() * file.size);
}

}  // namespace

BENCHMARK(BM_FullRepaint)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneChangedRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndView)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndTmux)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
