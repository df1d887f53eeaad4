// Drawing and end-to-end throughput of the terminal view. Goals: a full repaint of a 120x40 screen of
// coloured text within 2 ms, a frame with one changed row within 0.3 ms. Cold repaints (no glyph or row
// known yet): coloured text within 2 ms and CJK text within 4 ms, printed next to a plain drawText painter
// of the same screen in the same run (`vs_drawText`); warm ones redraw every row from known glyphs. A shown
// view takes random CJK output at 0.8x the engine's own rate or better (`vs_engine`). End to end: a child
// writing a large file through the pseudo-terminal into a visible (offscreen) view, against the same bytes
// sent to tmux (a detached session) when it is installed.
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

// Lines of random CJK ideographs (two columns each) in the 16 ANSI colours, a colour change every few
// characters.
QByteArray cjkText(qsizetype bytes, unsigned seed) {
    QByteArray out;
    std::mt19937 random(seed);
    while (out.size() < bytes) {
        int used = 0;
        while (used < kCols - 2) {
            if (random() % 4 == 0) out += "\x1b[3" + QByteArray::number(random() % 8) + 'm';
            const char32_t ch = 0x4E00 + random() % (0x9FFF - 0x4E00);
            out += QString::fromUcs4(&ch, 1).toUtf8();
            used += 2;
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

std::unique_ptr<TerminalHost> gridHost(int colours = 16, bool cjk = false) {
    auto host = std::make_unique<TerminalHost>(TerminalHost::defaultFont(12), 1000, TerminalCursorStyle::steadyBlock);
    host->apply(TerminalAppearance::standard());
    TerminalView* view = host->view();
    view->resize(kCols * view->painter().cellWidth(), kRows * view->painter().cellHeight());
    view->show();
    QApplication::processEvents();
    view->engine().write(cjk ? cjkText(kRows * 400, 1) : colouredText(kRows * 1200, 1, colours));
    return host;
}

// The plain way to draw a screen: per row, each run of one colour pair as a fill and one drawText.
void drawTextPaint(QPainter& painter, const TerminalEngine& engine, int cellW, int cellH, const QFont& font) {
    static const QColor table[8] = {Qt::black, Qt::red,     Qt::green, Qt::yellow,
                                    Qt::blue,  Qt::magenta, Qt::cyan,  Qt::white};
    const auto colour = [](const TerminalColor& c, QColor fallback) {
        if (c.kind == TerminalColor::indexedKind) return table[c.r % 8];
        if (c.kind == TerminalColor::rgbKind) return QColor(c.r, c.g, c.b);
        return fallback;
    };
    painter.setFont(font);
    const int ascent = QFontMetrics(font).ascent();
    for (int row = 0; row < engine.rows(); ++row) {
        const TerminalCell* cells = engine.rowCells(row);
        int col = 0;
        while (col < engine.cols()) {
            const int start = col;
            QString text;
            while (col < engine.cols() && cells[col].fg == cells[start].fg && cells[col].bg == cells[start].bg) {
                if (!(cells[col].attrs & TerminalCell::wideTail)) {
                    const std::u32string chars = engine.cellText(cells[col]);
                    text += chars.empty() ? QStringLiteral(" ")
                                          : QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
                }
                ++col;
            }
            const QRect area(start * cellW, row * cellH, (col - start) * cellW, cellH);
            painter.fillRect(area, colour(cells[start].bg, Qt::black));
            painter.setPen(colour(cells[start].fg, Qt::white));
            painter.drawText(area.left(), area.top() + ascent, text);
        }
    }
}

// Milliseconds per repaint of `host`'s screen: the terminal painter, cold (every glyph and row forgotten) or
// warm (rows forgotten, glyphs known), or the drawText painter.
enum class Painter { cold, warm, drawText };
double repaintMilliseconds(TerminalHost& host, Painter kind, int rounds) {
    TerminalView* view = host.view();
    QImage image(view->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    const QRectF target(QPointF(0, 0), QSizeF(view->size()));
    view->painter().paint(painter, target, view->engine(), {});
    QElapsedTimer timer;
    qint64 total = 0;
    for (int i = 0; i < rounds; ++i) {
        if (kind == Painter::cold) view->painter().dropCaches();
        if (kind == Painter::warm) view->painter().invalidate();
        timer.start();
        if (kind == Painter::drawText)
            drawTextPaint(painter, view->engine(), view->painter().cellWidth(), view->painter().cellHeight(),
                          view->painter().font());
        else
            view->painter().paint(painter, target, view->engine(), {});
        total += timer.nsecsElapsed();
    }
    return double(total) / 1e6 / rounds;
}

// range(0): 0 coloured text, 1 CJK; range(1): 0 cold, 1 warm.
void BM_Repaint(benchmark::State& state) {
    const bool cjk = state.range(0) == 1;
    const Painter kind = state.range(1) == 0 ? Painter::cold : Painter::warm;
    auto host = gridHost(256, cjk);
    const double baseline = repaintMilliseconds(*host, Painter::drawText, 20);
    double total = 0;
    for (auto _ : state) {
        const double ms = repaintMilliseconds(*host, kind, 1);
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    const double ms = total / double(state.iterations());
    state.counters["ms"] = ms;
    state.counters["drawText_ms"] = baseline;
    state.counters["vs_drawText"] = ms / baseline;
    state.SetLabel(std::string(cjk ? "cjk" : "coloured") + (kind == Painter::cold ? " cold" : " warm"));
}

// Random CJK output into the engine alone, then into a shown view that repaints as it goes; the same bytes.
// range(0): megabytes. 4 MB is a burst: a few frames, the first and the last weigh most. 128 MB keeps the
// engine busy for about a second: the rate of a sustained flood. The view's first pass meets ideographs the
// process has not drawn yet (each is rendered once by the font engine); the second, in a new view, the
// same stream again.
void BM_ShownViewCjk(benchmark::State& state) {
    const QByteArray text = cjkText(state.range(0) * 1024 * 1024, 3);
    constexpr qsizetype chunk = 16 * 1024;
    const auto shownSeconds = [&](qint64& rows) {
        auto shown = gridHost(16, true);
        TerminalView* view = shown->view();
        const qint64 drawnBefore = view->painter().rowsDrawn();
        QElapsedTimer timer;
        timer.start();
        for (qsizetype at = 0; at < text.size(); at += chunk) {
            view->engine().write(text.mid(at, chunk));
            QApplication::processEvents();
        }
        view->repaint();
        rows = view->painter().rowsDrawn() - drawnBefore;
        return double(timer.nsecsElapsed()) / 1e9;
    };
    for (auto _ : state) {
        double engineSeconds = 1e9;
        for (int round = 0; round < 2; ++round) {
            auto engineHost = gridHost(16, true);
            engineHost->view()->hide();
            QApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            for (qsizetype at = 0; at < text.size(); at += chunk)
                engineHost->view()->engine().write(text.mid(at, chunk));
            engineSeconds = std::min(engineSeconds, double(timer.nsecsElapsed()) / 1e9);
        }
        qint64 rowsNew = 0;
        qint64 rowsSeen = 0;
        const double newSeconds = shownSeconds(rowsNew);
        const double seenSeconds = shownSeconds(rowsSeen);
        state.SetIterationTime(newSeconds);
        const double megabytes = double(text.size()) / 1e6;
        state.counters["engine_MBps"] = megabytes / engineSeconds;
        state.counters["shown_MBps"] = megabytes / newSeconds;
        state.counters["vs_engine"] = engineSeconds / newSeconds;
        state.counters["rows_drawn"] = double(rowsNew);
        state.counters["seen_MBps"] = megabytes / seenSeconds;
        state.counters["seen_vs_engine"] = engineSeconds / seenSeconds;
    }
}

// A screen of ideographs the process never drew before, each screen its own: what every frame of a flood of
// new CJK text costs, the glyphs' first rendering included. The font engine's rendered glyphs are shared by
// the whole process: these come from CJK Extension A, which no other benchmark draws (two screens' worth).
void BM_NewGlyphScreen(benchmark::State& state) {
    auto host = gridHost(16, false);
    TerminalView* view = host->view();
    QImage image(view->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    const QRectF target(QPointF(0, 0), QSizeF(view->size()));
    char32_t next = 0x3400;
    for (auto _ : state) {
        QByteArray screen = "\x1b[H";
        for (int row = 0; row < kRows; ++row) {
            screen += "\x1b[3" + QByteArray::number(row % 8) + 'm';
            for (int col = 0; col + 2 <= kCols; col += 2, ++next) screen += QString::fromUcs4(&next, 1).toUtf8();
            if (row + 1 < kRows) screen += "\r\n";
        }
        view->engine().write(screen);
        QElapsedTimer timer;
        timer.start();
        view->painter().paint(painter, target, view->engine(), {});
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["glyphs"] = double(state.iterations()) * kRows * (kCols / 2);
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
BENCHMARK(BM_Repaint)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"cjk", "warm"})
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownViewCjk)->Arg(4)->Arg(128)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewGlyphScreen)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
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
