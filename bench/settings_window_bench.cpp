// The settings window: opening it (made, shown and painted once, offscreen) against a plain window of the same
// size made and painted in the same run; the first and a second read of the installed fixed-pitch fonts, which
// the Terminal pane does when it is first shown; and the Terminal pane's preview redrawn after a change of the
// font size, against a redraw without a change. Goals: opening ≤ 150 ms, the preview ≤ 16 ms after a change.
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/TerminalView/TerminalFonts.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/SettingsView.h"
#include "Mirvel/Settings/TerminalPreviewView.h"
#include "Mirvel/Settings/TerminalSettingsView.h"
#include "Mirvel/Shell/SettingsWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>

#include <cstdio>

using namespace cobaltine;
using namespace mirvel;

namespace {

ThemeStore& benchTheme() {
    static ThemeStore theme(UserDefaults::open(QString()), [] { return true; });
    return theme;
}

double plainWindowMilliseconds() {
    constexpr int rounds = 20;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        QWidget window;
        window.resize(SettingsView::windowSize);
        window.show();
        window.repaint();
    }
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

void BM_OpenSettingsWindow(benchmark::State& state) {
    const double plain = plainWindowMilliseconds();
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        SettingsWindow window(benchTheme());
        window.show();
        window.repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double perOpen = total * 1e3 / double(state.iterations());
    state.counters["ms"] = perOpen;
    state.counters["vs_plain_window"] = perOpen / plain;
}

void BM_PreviewAfterFontChange(benchmark::State& state) {
    const bool change = state.range(0) != 0;
    ThemeStore& theme = benchTheme();
    TerminalPreviewView preview(theme);
    preview.resize(480, preview.height());
    preview.show();
    QApplication::processEvents();
    double size = 12;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (change) {
            size = size == 12 ? 13 : 12;
            theme.update([&](MirvelPreferences& prefs) { prefs.terminal.fontSize = size; });
        }
        preview.repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ms"] = total * 1e3 / double(state.iterations());
    state.SetLabel(change ? "font size changed" : "no change");
    theme.terminals().flush();
}

}  // namespace

BENCHMARK(BM_OpenSettingsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PreviewAfterFontChange)->Arg(0)->Arg(1)->ArgName("change")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The font list as the Terminal pane reads it when first shown: the first pass fills Qt's caches.
    QElapsedTimer timer;
    timer.start();
    const QList<TerminalFontChoice> first = TerminalFonts::available();
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const QList<TerminalFontChoice> second = TerminalFonts::available();
    const double secondMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("fonts: %lld families, %lld fixed-pitch choices; first read %.1f ms, second %.1f ms\n",
                qlonglong(QFontDatabase::families().size()), qlonglong(first.size()), firstMs, secondMs);
    Q_UNUSED(second);

    // The first opening of the run, with every cache cold (the benchmark below repeats it warm).
    {
        QElapsedTimer cold;
        cold.start();
        SettingsWindow window(benchTheme());
        window.show();
        window.repaint();
        std::printf("first opening of the settings window: %.1f ms\n", double(cold.nsecsElapsed()) / 1e6);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
