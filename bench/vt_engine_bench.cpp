// The terminal engine (TerminalEngine: VtParser + VtState + TerminalScreen) against the previous
// libvterm-based engine (tests/support/legacy) and against libvterm's bare state machine with
// empty callbacks, on the same corpora at 120x40 with 10,000 lines of scrollback, in the same run.
// Targets for the own engine, as multiples of the bare state machine: scrolling ASCII 3x, coloured
// compiler output 2x, CJK and emoji 1.5x, full-screen TUI redraws 1.5x; a full 10,000-line
// scrollback of 120-column text within 3 MB. Corpora are 64 MiB each (MIRVEL_BENCH_MIB to change). The table
// at the end takes each engine's best repetition: run with --benchmark_repetitions=3 on a busy machine.
#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/Terminal/TerminalScreen.h"
#include "CobaltineKit/Terminal/VtParser.h"
#include "CobaltineKit/Terminal/VtState.h"
#include "support/legacy/LibvtermEngine.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <time.h>
#include <map>
#include <random>
#include <vterm.h>

using namespace cobaltine;

namespace {

constexpr int kRows = 40;
constexpr int kCols = 120;
constexpr int kScrollback = 10000;
constexpr int kCorpora = 4;
const char* const kNames[kCorpora] = {"scrolling ASCII", "coloured compiler output", "CJK and emoji", "TUI redraws"};

qsizetype corpusBytes() {
    const int mib = qEnvironmentVariableIntValue("MIRVEL_BENCH_MIB");
    return static_cast<qsizetype>(mib > 0 ? mib : 64) * 1024 * 1024;
}

QByteArray scrollingAscii() {
    QByteArray out;
    std::mt19937 random(1);
    while (out.size() < corpusBytes()) {
        const int length = 20 + static_cast<int>(random() % 100);
        for (int i = 0; i < length; ++i) out.append(static_cast<char>(' ' + random() % 95));
        out.append("\r\n");
    }
    return out;
}

QByteArray colouredCompilerOutput() {
    static const char* const words[] = {
        "expected",      "identifier", "before",   "token", "note:", "candidate",       "in",
        "instantiation", "of",         "required", "from",  "here",  "std::vector<int>"};
    QByteArray out;
    std::mt19937 random(2);
    while (out.size() < corpusBytes()) {
        out += "\x1b[1msrc/module" + QByteArray::number(random() % 40) +
               "/file.cpp:" + QByteArray::number(random() % 900) + ':' + QByteArray::number(random() % 80) +
               ":\x1b[0m ";
        out += random() % 3 ? "\x1b[1;31merror:\x1b[0m " : "\x1b[1;35mwarning:\x1b[0m ";
        for (int i = 0; i < 8; ++i) {
            if (random() % 4 == 0)
                out += "\x1b[38;5;" + QByteArray::number(random() % 256) + 'm' + words[random() % 13] + "\x1b[39m ";
            else
                out += QByteArray(words[random() % 13]) + ' ';
        }
        out += "\r\n";
    }
    return out;
}

QByteArray cjkAndEmoji() {
    const QList<QByteArray> pieces = {"漢字", "かな", "한국어", "😀", "🚀", " text ", "中文输入", "👍🏽", "é", "🇩🇪"};
    QByteArray out;
    std::mt19937 random(3);
    while (out.size() < corpusBytes()) {
        for (int i = 0; i < 12; ++i) out += pieces[static_cast<qsizetype>(random() % pieces.size())];
        out += "\r\n";
    }
    return out;
}

// Whole frames as a full-screen program draws them: addressed rows, colours, padding, erase to the end.
QByteArray tuiRedraws() {
    QByteArray out;
    std::mt19937 random(4);
    while (out.size() < corpusBytes()) {
        out += "\x1b[?2026h\x1b[H";
        for (int row = 1; row <= kRows; ++row) {
            out += "\x1b[" + QByteArray::number(row) + ";1H";
            out += "\x1b[48;5;" + QByteArray::number(234 + random() % 4) + "m\x1b[38;2;" +
                   QByteArray::number(random() % 256) + ';' + QByteArray::number(random() % 256) + ";200m";
            const int length = 10 + static_cast<int>(random() % 90);
            for (int i = 0; i < length; ++i) out.append(static_cast<char>('a' + random() % 26));
            out += "\x1b[0m\x1b[K";
        }
        out += "\x1b[?2026l";
    }
    return out;
}

const QByteArray& corpus(int which) {
    static const QByteArray data[kCorpora] = {scrollingAscii(), colouredCompilerOutput(), cjkAndEmoji(), tuiRedraws()};
    return data[which];
}

// MB/s per engine and corpus, for the ratios printed at the end.
std::map<std::string, double> g_rates[kCorpora];

// This thread's processor time: on a machine shared with other work, wall time measures the others too.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Feed>
void measure(benchmark::State& state, const char* engine, Feed&& feed) {
    const int which = static_cast<int>(state.range(0));
    const QByteArray& data = corpus(which);
    double seconds = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        feed(data);
        seconds += threadSeconds() - start;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
    state.SetLabel(kNames[which]);
    // The best of the repetitions (--benchmark_repetitions): on a shared machine the others' work only slows a run.
    const double rate = static_cast<double>(state.iterations()) * static_cast<double>(data.size()) / 1e6 / seconds;
    g_rates[which][engine] = std::max(g_rates[which][engine], rate);
}

// The pieces a pseudo-terminal read hands over.
template <typename Write>
void inPieces(const QByteArray& data, Write&& write) {
    for (qsizetype at = 0; at < data.size(); at += 65536)
        write(data.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(65536, data.size() - at)));
}

struct Own final : VtState::Events {
    Own() : screen(kRows, kCols, kScrollback), state(screen, *this), parser(state) {}
    TerminalScreen screen;
    VtState state;
    VtParser parser;
};

void BM_Own(benchmark::State& state) {
    TerminalEngine engine(kRows, kCols, kScrollback);
    measure(state, "own", [&](const QByteArray& data) {
        inPieces(data, [&](const char* bytes, std::size_t length) {
            engine.write(bytes, length);
            benchmark::DoNotOptimize(engine.takeDamagedRows());
        });
    });
}

void BM_Previous(benchmark::State& state) {
    LibvtermEngine engine(kRows, kCols, kScrollback);
    measure(state, "previous", [&](const QByteArray& data) {
        inPieces(data, [&](const char* bytes, std::size_t length) {
            engine.write(bytes, length);
            benchmark::DoNotOptimize(engine.takeDamagedRows());
        });
    });
}

int ignoreGlyph(VTermGlyphInfo*, VTermPos, void*) { return 1; }
int ignoreMove(VTermPos, VTermPos, int, void*) { return 1; }
int ignoreScroll(VTermRect, int, int, void*) { return 1; }
int ignoreMoveRect(VTermRect, VTermRect, void*) { return 1; }
int ignoreErase(VTermRect, int, void*) { return 1; }
int ignorePen(void*) { return 1; }
int ignorePenAttr(VTermAttr, VTermValue*, void*) { return 1; }
int ignoreProp(VTermProp, VTermValue*, void*) { return 1; }
int ignoreResize(int, int, VTermPos*, void*) { return 1; }
int ignoreLineInfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

void BM_BareStateMachine(benchmark::State& state) {
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermState* vtState = vterm_obtain_state(vt);
    static const VTermStateCallbacks callbacks = {&ignoreGlyph, &ignoreMove,   &ignoreScroll,  &ignoreMoveRect,
                                                  &ignoreErase, &ignorePen,    &ignorePenAttr, &ignoreProp,
                                                  &ignorePen,   &ignoreResize, &ignoreLineInfo};
    vterm_state_set_callbacks(vtState, &callbacks, nullptr);
    vterm_state_reset(vtState, 1);
    // libvterm decodes a text run into a stack array: it is fed in smaller pieces.
    measure(state, "bare", [&](const QByteArray& data) {
        for (qsizetype at = 0; at < data.size(); at += 4096)
            vterm_input_write(vt, data.constData() + at,
                              static_cast<size_t>(std::min<qsizetype>(4096, data.size() - at)));
    });
    vterm_free(vt);
}

// Memory of a full scrollback of 120-column lines of text.
void BM_OwnScrollbackMemory(benchmark::State& state) {
    QByteArray lines;
    for (int i = 0; i < kScrollback + kRows; ++i) {
        QByteArray line = "line " + QByteArray::number(i) + ' ';
        while (line.size() < kCols) line += "lorem ipsum ";
        lines += line.left(kCols);
    }
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto own = std::make_unique<Own>();
        const std::size_t empty = mallinfo2().uordblks;
        own->parser.feed(lines.constData(), static_cast<std::size_t>(lines.size()));
        const std::size_t after = mallinfo2().uordblks;
        state.counters["scrollback_lines"] = static_cast<double>(own->screen.scrollback().size());
        state.counters["engine_MB"] = static_cast<double>(empty - before) / 1e6;
        state.counters["scrollback_MB"] = static_cast<double>(after - empty) / 1e6;
    }
}

}  // namespace

BENCHMARK(BM_Own)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Previous)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BareStateMachine)->DenseRange(0, kCorpora - 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OwnScrollbackMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    static const double targets[kCorpora] = {3.0, 2.0, 1.5, 1.5};
    std::printf("\n%-26s %10s %10s %10s %12s %14s\n", "corpus (MB/s)", "own", "previous", "bare", "own/bare",
                "own/previous");
    for (int i = 0; i < kCorpora; ++i) {
        auto& r = g_rates[i];
        if (!r.count("own") || !r.count("bare") || !r.count("previous")) continue;
        std::printf("%-26s %10.1f %10.1f %10.1f %7.2fx (%.1fx) %9.2fx\n", kNames[i], r["own"], r["previous"], r["bare"],
                    r["own"] / r["bare"], targets[i], r["own"] / r["previous"]);
    }
    return 0;
}
