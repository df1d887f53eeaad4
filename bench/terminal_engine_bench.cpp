// Throughput of the terminal engine against libvterm's own screen layer and against libvterm's
// state layer with empty callbacks (the parsing ceiling), fed the same bytes at 120x40 with
// 10,000 lines of scrollback. Goals: scrolling ASCII at least 2x VTermScreen and at least 0.75x
// the state-alone ceiling; a full 10,000-line scrollback of 120-column text within 10 MB.
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <malloc.h>
#include <random>
#include <vterm.h>

using cobaltine::TerminalEngine;

namespace {

constexpr int kRows = 40;
constexpr int kCols = 120;
constexpr int kScrollback = 10000;

// A fixed seed makes every run see the same bytes. Lengths are 20 to 119 (20 + 0..99), so a line
// never fills the 120 columns and each CR LF moves down exactly one row. The characters span 32 to
// 126, printable ASCII with no control bytes. The size is tested before a line is added, so the
// result ends on a whole line slightly past 4 MiB.
QByteArray scrollingAscii() {
    QByteArray out;
    std::mt19937 random(1);
    while (out.size() < 4 * 1024 * 1024) {
        const int length = 20 + static_cast<int>(random() % 100);
        for (int i = 0; i < length; ++i) out.append(static_cast<char>(' ' + random() % 95));
        out.append("\r\n");
    }
    return out;
}

// Jumps to random cells and writes ten letters without a newline, so the screen is overwritten in
// place and does not scroll. The start column is 1 to 108 (1 + 0..107), so a word ends at column
// 117 at the latest and cannot wrap.
QByteArray alternateScreenColours() {
    QByteArray out = "\x1b[?1049h";
    std::mt19937 random(2);
    while (out.size() < 4 * 1024 * 1024) {
        out += "\x1b[" + QByteArray::number(1 + random() % kRows) + ';' +
               QByteArray::number(1 + random() % (kCols - 12)) + 'H';
        out += "\x1b[38;5;" + QByteArray::number(random() % 256) + ";48;5;" + QByteArray::number(random() % 256) + 'm';
        if (random() % 4 == 0) out += "\x1b[1;4m";
        for (int i = 0; i < 10; ++i) out.append(static_cast<char>('a' + random() % 26));
        // Resets the pen, or bold and underline from one word in four would carry over to all
        // later words.
        out += "\x1b[0m";
    }
    return out;
}

// The widest piece, four ideographs, takes 8 columns, so twelve pieces need at most 96 of the 120
// and a line does not wrap.
QByteArray cjkAndEmoji() {
    const QList<QByteArray> pieces = {"漢字", "かな", "한국어", "😀", "🚀", " text ", "中文输入", "👍🏽"};
    QByteArray out;
    std::mt19937 random(3);
    while (out.size() < 4 * 1024 * 1024) {
        for (int i = 0; i < 12; ++i) out += pieces[static_cast<qsizetype>(random() % pieces.size())];
        out += "\r\n";
    }
    return out;
}

// All three inputs are built on the first call and kept, so the benchmarks share the same bytes
// and the references stay valid. Callers fetch the data before their timed loop to keep its
// generation out of the result. The index is not checked and must be 0 to 2.
const QByteArray& workload(int which) {
    static const QByteArray data[] = {scrollingAscii(), alternateScreenColours(), cjkAndEmoji()};
    return data[which];
}

void setLabel(benchmark::State& state, int which) {
    // Same order as the array in `workload`; a new input needs an entry in both and a wider
    // DenseRange below.
    static const char* const names[] = {"scrolling ASCII", "alt-screen colours", "CJK and emoji"};
    state.SetLabel(names[which]);
}

void BM_Engine(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const QByteArray& data = workload(which);
    // One engine serves all iterations. The ASCII input holds far more than 10,000 lines, so its
    // scrollback is full before the first pass ends and later passes measure the steady state.
    TerminalEngine engine(kRows, kCols, kScrollback);
    for (auto _ : state) engine.write(data);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
    setLabel(state, which);
}

// libvterm decodes each text run into a stack array, so it is fed in the pieces the engine uses.
void feedInPieces(VTerm* vt, const QByteArray& data) {
    // The last piece is whatever remains: 10,000 bytes go in as 4096, 4096 and 1808. A cut may
    // fall inside an escape sequence or a UTF-8 character; the parser keeps its state in `vt`
    // between calls.
    for (qsizetype at = 0; at < data.size(); at += 4096)
        vterm_input_write(vt, data.constData() + at, static_cast<size_t>(std::min<qsizetype>(4096, data.size() - at)));
}

int pushLine(int, const VTermScreenCell*, void*) { return 1; }

void BM_VTermScreen(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const QByteArray& data = workload(which);
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // The most favourable case for the screen layer: the pushed lines are not even kept.
    static VTermScreenCallbacks callbacks{};
    // The other callbacks stay null, which libvterm skips. The struct is static because the screen
    // keeps a pointer to it.
    callbacks.sb_pushline = &pushLine;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) feedInPieces(vt, data);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
    setLabel(state, which);
    vterm_free(vt);
}

// Returning 1 tells libvterm the event was handled. For a scroll this matters: 0 would make it
// fall back to separate move and erase callbacks, adding work to the ceiling.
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

void BM_VTermStateAlone(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const QByteArray& data = workload(which);
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermState* vtState = vterm_obtain_state(vt);
    // Filled by position, so the order must match the fields of VTermStateCallbacks. `ignorePen`
    // appears twice because the pen initialiser and the bell have the same signature.
    static const VTermStateCallbacks callbacks = {&ignoreGlyph, &ignoreMove,   &ignoreScroll,  &ignoreMoveRect,
                                                  &ignoreErase, &ignorePen,    &ignorePenAttr, &ignoreProp,
                                                  &ignorePen,   &ignoreResize, &ignoreLineInfo};
    vterm_state_set_callbacks(vtState, &callbacks, nullptr);
    vterm_state_reset(vtState, 1);
    for (auto _ : state) feedInPieces(vt, data);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
    setLabel(state, which);
    vterm_free(vt);
}

// Memory of a full scrollback of 120-column lines of text.
void BM_EngineScrollbackMemory(benchmark::State& state) {
    QByteArray lines;
    // 10,040 rows: the last 40 stay on the screen and the 10,000 before them fill the scrollback.
    for (int i = 0; i < kScrollback + kRows; ++i) {
        QByteArray line = "line " + QByteArray::number(i) + ' ';
        while (line.size() < kCols) line += "lorem ipsum ";
        lines += line.left(kCols);  // exactly one row: the next line starts by wrapping
    }
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        TerminalEngine engine(kRows, kCols, kScrollback);
        engine.write(lines);
        // Read while the engine is still alive, so its allocations count; `lines` was built before
        // the first reading and does not.
        const std::size_t after = mallinfo2().uordblks;
        benchmark::DoNotOptimize(engine.scrollbackCount());
        state.counters["scrollback_lines"] = engine.scrollbackCount();
        state.counters["scrollback_MB"] = static_cast<double>(engine.scrollbackMemoryBytes()) / 1e6;
        state.counters["heap_MB"] = static_cast<double>(after - before) / 1e6;
    }
}

}  // namespace

BENCHMARK(BM_Engine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VTermScreen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VTermStateAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineScrollbackMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
