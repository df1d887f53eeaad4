/*
 * Uses libvterm for parsing and terminal state, and keeps cells, damage and scrollback itself.
 * Output waits in a shared sink, whose wake handler queues a drain on the engine's thread; each
 * chunk then passes the escape guard, which sends bytes on to libvterm or hands chosen sequences
 * to the engine. libvterm answers through the callbacks registered in the constructor. Changed
 * rows stay marked until `takeDamagedRows` collects them, and `write` and `resize` each emit
 * `damaged()` at most once per call. Screen rows are found through a row map, so their order in
 * memory says nothing about their order on screen.
 */
#include "support/legacy/LibvtermEngine.h"

#include "CobaltineKit/Base/Utf8.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace cobaltine {

// Rows move and clear as blocks of bytes.
static_assert(std::is_trivially_copyable_v<TerminalCell>);
// `clearCells` writes zero bytes in place of a default cell, so a default TerminalCell must remain
// all zero bits. A new field that changes the size stops the build here.
static_assert(sizeof(TerminalCell) == 20);

namespace {

// At this limit a buffer of 4096 x 4096 cells of 20 bytes takes 320 MiB, and the cell count still
// fits an int.
constexpr int kMaxDimension = 4096;

}  // namespace

class LibvtermEngine::GuardSink : public LibvtermEscapeGuard::Sink {
    static constexpr std::size_t forwardPiece = 4096;

public:
    explicit GuardSink(LibvtermEngine& engine) : m_engine(engine) {}
    void forward(const char* data, std::size_t length) override {
        // libvterm decodes a text run into a stack array as long as the run: feed it in pieces
        // that end on character boundaries. A DCS string goes whole (libvterm mangles split strings).
        if (length > 2 && data[0] == '\x1b' && data[1] == 'P') {
            vterm_input_write(m_engine.m_vt, data, length);
            return;
        }
        while (length > forwardPiece) {
            // `data[piece]` would open the next piece, so the cut moves back until that byte
            // starts a character. In 6000 bytes of three-byte characters, byte 4096 is a
            // continuation byte, so the pieces are 4095 and 1905 bytes long.
            std::size_t piece = forwardPiece;
            while (piece > 0 && Utf8::isContinuation(data[piece])) --piece;
            // Nothing but continuation bytes: cut at full length, since a piece of zero bytes
            // would loop forever.
            if (piece == 0) piece = forwardPiece;
            input(data, piece);
            data += piece;
            length -= piece;
        }
        input(data, length);
    }
    // libvterm joins combining marks to a character in the last column only within one write;
    // at the start of a later write it wraps first. Such marks are joined here instead.
    void input(const char* data, std::size_t length) {
        // A negative row means no wrap is pending. Bytes used up by `joinLeadingMarks` are dropped
        // from the run, or libvterm would print the marks a second time.
        if (m_engine.m_pendingWrapRow >= 0 && length > 0 && Utf8::leadLength(data[0]) > 1) {
            const std::size_t used = m_engine.joinLeadingMarks(data, length);
            data += used;
            length -= used;
        }
        if (length > 0) vterm_input_write(m_engine.m_vt, data, length);
    }
    void osc(const QByteArray& payload, bool bel) override { m_engine.handleOsc(payload, bel); }
    void privateCsi(char finalByte, const QByteArray& params) override { m_engine.handlePrivateCsi(finalByte, params); }
    void cursorRestored() override { m_engine.keepCursorInGrid(); }
    void repeat(int count) override {
        // The last character again as text, at most a screenful.
        const LibvtermEngine& e = m_engine;
        if (e.m_lastGlyphRow < 0) return;
        // The row indexes the cell array without the row map, so `m_lastGlyphRow` must be a
        // storage row, not a screen row.
        const TerminalCell& cell =
            e.m_buf->cells[static_cast<std::size_t>(e.m_lastGlyphRow) * static_cast<std::size_t>(e.m_cols) +
                           static_cast<std::size_t>(e.m_lastGlyphCol)];
        // Copied out before feeding, because printing the repeats can overwrite the very cell that
        // `cell` refers to.
        std::string text;
        for (char32_t cp : e.cellText(cell)) Utf8::append(text, cp);
        if (text.empty()) return;
        const int times = std::min(count, m_engine.m_rows * m_engine.m_cols);
        std::string repeated;
        repeated.reserve(text.size() * static_cast<std::size_t>(times));
        for (int i = 0; i < times; ++i) repeated += text;
        forward(repeated.data(), repeated.size());
    }

private:
    LibvtermEngine& m_engine;
};

LibvtermEngine::LibvtermEngine(int rows, int cols, int scrollbackLines, QObject* parent)
    : QObject(parent), m_guardSink(std::make_unique<GuardSink>(*this)), m_sink(std::make_shared<TerminalOutputSink>()),
      m_rows(std::clamp(rows, 1, kMaxDimension)), m_cols(std::clamp(cols, 1, kMaxDimension)),
      m_scrollback(m_clusters, scrollbackLines) {
    // Buffers and damage flags must exist before the reset below, because libvterm already calls
    // back into the engine during it.
    makeBuffer(m_main, m_rows, m_cols);
    makeBuffer(m_alt, m_rows, m_cols);
    m_damage.assign(static_cast<std::size_t>(m_rows), 1);

    m_vt = vterm_new(m_rows, m_cols);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &LibvtermEngine::onOutput, this);
    m_state = vterm_obtain_state(m_vt);
    // Static because libvterm keeps the pointer and does not copy the table. The entries are
    // matched to the struct's fields by position.
    static const VTermStateCallbacks callbacks = {
        &LibvtermEngine::onPutGlyph,   &LibvtermEngine::onMoveCursor,  &LibvtermEngine::onScrollRect,
        &LibvtermEngine::onMoveRect,   &LibvtermEngine::onErase,       &LibvtermEngine::onInitPen,
        &LibvtermEngine::onSetPenAttr, &LibvtermEngine::onSetTermProp, &LibvtermEngine::onBell,
        &LibvtermEngine::onResize,     &LibvtermEngine::onSetLineInfo,
    };
    vterm_state_set_callbacks(m_state, &callbacks, this);
    applyPaletteToState();
    vterm_state_reset(m_state, 1);

    // The queued call runs later in the engine's own thread, whichever thread wakes the sink.
    m_sink->setWakeHandler(
        [this] { QMetaObject::invokeMethod(this, &LibvtermEngine::drainSlice, Qt::QueuedConnection); });
}

LibvtermEngine::~LibvtermEngine() {
    // The sink is shared and may outlive the engine, so the handler that captured `this` is
    // removed before anything is freed.
    m_sink->setWakeHandler(nullptr);
    vterm_free(m_vt);
}

void LibvtermEngine::makeBuffer(Buffer& buffer, int rows, int cols) const {
    buffer.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), TerminalCell{});
    buffer.rowMap.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) buffer.rowMap[static_cast<std::size_t>(i)] = i;
    buffer.wrapped.assign(static_cast<std::size_t>(rows), 0);
}

// ---- feeding ----

void LibvtermEngine::drainSlice() {
    QElapsedTimer timer;
    timer.start();
    QByteArray chunk;
    std::size_t done = 0;
    // Ends at the byte or the time limit, whichever comes first; each take is given only what is
    // left of the byte budget.
    while (done < sliceBytes && timer.elapsed() < sliceMilliseconds && m_sink->take(chunk, sliceBytes - done)) {
        write(chunk);
        done += static_cast<std::size_t>(chunk.size());
    }
    // Queued again instead of looped, so input and painting get their turn between slices.
    if (m_sink->backlog() > 0) QMetaObject::invokeMethod(this, &LibvtermEngine::drainSlice, Qt::QueuedConnection);
}

// Drains the sink without a time limit, so the caller blocks until it is empty. A slice still
// queued afterwards finds nothing to do.
void LibvtermEngine::processPending() {
    QByteArray chunk;
    while (m_sink->take(chunk, sliceBytes)) write(chunk);
}

void LibvtermEngine::write(const char* data, std::size_t length) {
    m_guard.feed(data, length, *m_guardSink);
    if (m_sliceChanged) {
        // Cleared before the signal, so a slot that writes to the engine again starts with a fresh
        // flag and its change is reported too.
        m_sliceChanged = false;
        Q_EMIT damaged();
    }
}

// ---- screen model ----

TerminalCell LibvtermEngine::blankCell() const {
    TerminalCell cell;
    // Erased cells take the pen's background but not its foreground or attributes.
    cell.bg = m_pen.bg;
    return cell;
}

void LibvtermEngine::clearCells(TerminalCell* first, int count, bool selective) {
    const TerminalCell blank = blankCell();
    // Only a default blank is all zero bytes; a coloured one must be assigned cell by cell, and a
    // selective erase must look at each cell's protection.
    if (!selective && blank == TerminalCell{}) {
        std::memset(static_cast<void*>(first), 0, static_cast<std::size_t>(count) * sizeof(TerminalCell));
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (selective && (first[i].attrs & TerminalCell::protectedCell)) continue;
        first[i] = blank;
    }
}

// Before a cell is overwritten: the other half of a wide character it belongs to becomes blank.
void LibvtermEngine::fixWideAt(TerminalCell* cells, int col) {
    if (col < 0 || col >= m_cols) return;
    const uint16_t attrs = cells[col].attrs;
    // Removes the character and the width flags but keeps the colours, so the background does not
    // change.
    auto blank = [&](int c) {
        cells[c].ch = 0;
        cells[c].attrs &= static_cast<uint16_t>(~(TerminalCell::wide | TerminalCell::wideTail));
    };
    // With a wide character in columns 4 and 5, overwriting column 5 blanks 4, and overwriting 4
    // blanks 5. The cell at `col` itself is left for the caller to fill.
    if ((attrs & TerminalCell::wideTail) && col > 0 && (cells[col - 1].attrs & TerminalCell::wide)) blank(col - 1);
    if ((attrs & TerminalCell::wide) && col + 1 < m_cols && (cells[col + 1].attrs & TerminalCell::wideTail))
        blank(col + 1);
}

// After cells moved: a half of a wide character without its partner becomes blank.
void LibvtermEngine::repairWide(TerminalCell* cells, int col) {
    if (col < 0 || col >= m_cols) return;
    TerminalCell& cell = cells[col];
    // Here the cell itself is blanked and its neighbours are only read, the reverse of
    // `fixWideAt`. A tail in column 0 or a head in the last column has no room for a partner and
    // counts as orphaned.
    const bool orphanTail =
        (cell.attrs & TerminalCell::wideTail) && (col == 0 || !(cells[col - 1].attrs & TerminalCell::wide));
    const bool orphanHead =
        (cell.attrs & TerminalCell::wide) && (col + 1 >= m_cols || !(cells[col + 1].attrs & TerminalCell::wideTail));
    if (orphanTail || orphanHead) {
        cell.ch = 0;
        cell.attrs &= static_cast<uint16_t>(~(TerminalCell::wide | TerminalCell::wideTail));
    }
}

void LibvtermEngine::damageRows(int first, int last) {
    // Callers may pass rows beyond the screen: -2 to 30 on 24 rows marks 0 to 23.
    first = std::max(0, first);
    last = std::min(last, m_rows - 1);
    if (first <= last)
        std::memset(&m_damage[static_cast<std::size_t>(first)], 1, static_cast<std::size_t>(last - first + 1));
    m_anyDamage = true;
    m_sliceChanged = true;
}

// Returns the rows in ascending order and clears their marks, so a second reader would miss what
// the first one took.
std::vector<int> LibvtermEngine::takeDamagedRows() {
    std::vector<int> rows;
    if (!m_anyDamage) return rows;
    for (int r = 0; r < m_rows; ++r) {
        if (m_damage[static_cast<std::size_t>(r)]) {
            rows.push_back(r);
            m_damage[static_cast<std::size_t>(r)] = 0;
        }
    }
    m_anyDamage = false;
    return rows;
}

// The pointer leads into the current buffer and must not be kept across a resize, which replaces
// the storage.
const TerminalCell* LibvtermEngine::rowCells(int screenRow) const { return row(std::clamp(screenRow, 0, m_rows - 1)); }

TerminalCell LibvtermEngine::cellAt(int screenRow, int col) const {
    if (screenRow < 0 || screenRow >= m_rows || col < 0 || col >= m_cols) return {};
    return row(screenRow)[col];
}

bool LibvtermEngine::isRowWrapped(int screenRow) const {
    if (screenRow < 0 || screenRow >= m_rows) return false;
    // Wrap flags are stored by storage row, like the cells, so they too are looked up through the
    // row map.
    return m_buf->wrapped[static_cast<std::size_t>(m_buf->rowMap[static_cast<std::size_t>(screenRow)])];
}

// New row i takes old row i + topShift: going from 24 rows to 20 with a shift of 4 keeps rows 4 to
// 23, and a negative shift leaves blank rows on top. The old size is read from `m_rows` and
// `m_cols`, so this must run before they change.
void LibvtermEngine::resizeBuffer(Buffer& buffer, int newRows, int newCols, int topShift) {
    Buffer resized;
    makeBuffer(resized, newRows, newCols);
    const int keep = std::min(m_cols, newCols);
    for (int i = 0; i < newRows; ++i) {
        const int src = i + topShift;
        if (src < 0 || src >= m_rows) continue;
        const TerminalCell* from = rowOf(buffer, src);
        TerminalCell* to = &resized.cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(newCols)];
        std::copy(from, from + keep, to);
        // Cutting 80 columns to 40 can separate a wide character in column 39 from its tail; the
        // head left behind is blanked.
        if (keep < m_cols && (to[keep - 1].attrs & TerminalCell::wide)) {
            to[keep - 1].ch = 0;
            to[keep - 1].attrs &= static_cast<uint16_t>(~TerminalCell::wide);
        }
        resized.wrapped[static_cast<std::size_t>(i)] =
            buffer.wrapped[static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(src)])];
    }
    buffer = std::move(resized);
}

// `m_cols` is the row length for whichever buffer is passed, so a buffer still laid out for
// another width must not be read through this.
TerminalCell* LibvtermEngine::rowOf(Buffer& buffer, int screenRow) const {
    return &buffer.cells[static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(screenRow)]) *
                         static_cast<std::size_t>(m_cols)];
}

void LibvtermEngine::resize(int rows, int cols) {
    rows = std::clamp(rows, 1, kMaxDimension);
    cols = std::clamp(cols, 1, kMaxDimension);
    if (rows == m_rows && cols == m_cols) return;
    // The engine's own size is not set in this function: libvterm calls `onResize` from within
    // this call.
    vterm_set_size(m_vt, rows, cols);
    // libvterm 0.1.4 clamps only the far edge of the margins to the new size, and a top or left
    // margin beyond it makes it move memory by a negative size. Reset the margins to the full
    // screen (as a resize does in other terminals) and put the cursor back where it was; a CAN
    // first ends any sequence libvterm is in the middle of.
    QByteArray reset = "\x18\x1b[r";
    // Without left and right margin mode, CSI s commonly means saving the cursor, so it is sent
    // only when the mode is on.
    if (m_leftRightMargins) reset += "\x1b[s";
    if (cols < 2) {
        // Lines made double width before have no column left (see onSetLineInfo).
        for (int row = 0; row < rows; ++row)
            if (vterm_state_get_lineinfo(m_state, row)->doublewidth)
                reset += "\x1b[" + QByteArray::number(row + 1) + "H\x1b#5";
    }
    reset += "\x1b[" + QByteArray::number(m_cursor.line + 1) + ';' + QByteArray::number(m_cursor.col + 1) + 'H';
    vterm_input_write(m_vt, reset.constData(), static_cast<std::size_t>(reset.size()));
    keepCursorInGrid();
    if (m_sliceChanged) {
        m_sliceChanged = false;
        Q_EMIT damaged();
    }
}

// ---- scrollback ----

void LibvtermEngine::pushMainTopRows(int count) {
    // Goes from the top row down, so lines enter the scrollback in reading order. The rows must
    // still be in place, and `count` must not exceed the rows of the main buffer.
    for (int i = 0; i < count; ++i)
        m_scrollback.push(rowOf(m_main, i), m_cols,
                          m_main.wrapped[static_cast<std::size_t>(m_main.rowMap[static_cast<std::size_t>(i)])]);
}

std::vector<TerminalCell> LibvtermEngine::lineCells(int line) const {
    std::vector<TerminalCell> cells;
    if (line < 0) {
        // Negative lines count back from the screen: with 100 lines stored, -1 is index 99 and
        // -100 is index 0, while -101 gives a blank row.
        const long index = static_cast<long>(m_scrollback.size()) + line;
        if (index < 0) return std::vector<TerminalCell>(static_cast<std::size_t>(m_cols));
        m_scrollback.inflate(static_cast<std::size_t>(index), m_cols, cells);
        return cells;
    }
    if (line >= m_rows) return std::vector<TerminalCell>(static_cast<std::size_t>(m_cols));
    const TerminalCell* r = row(line);
    return std::vector<TerminalCell>(r, r + m_cols);
}

bool LibvtermEngine::isLineWrapped(int line) const {
    if (line < 0) {
        const long index = static_cast<long>(m_scrollback.size()) + line;
        return index >= 0 && m_scrollback.isWrapped(static_cast<std::size_t>(index));
    }
    return isRowWrapped(line);
}

// ---- text ----

namespace {

// The engine's lines as the text functions read them.
class EngineLines final : public TerminalLines {
public:
    // Holds only a reference, so it is made as a temporary for one call and must not outlive the
    // engine.
    explicit EngineLines(const LibvtermEngine& engine) : m_engine(engine) {}
    int scrollbackCount() const override { return m_engine.scrollbackCount(); }
    int rows() const override { return m_engine.rows(); }
    std::vector<TerminalCell> lineCells(int line) const override { return m_engine.lineCells(line); }
    bool isLineWrapped(int line) const override { return m_engine.isLineWrapped(line); }
    std::u32string cellText(const TerminalCell& cell) const override { return m_engine.cellText(cell); }

private:
    const LibvtermEngine& m_engine;
};

}  // namespace

QString LibvtermEngine::textInRange(TerminalPoint start, TerminalPoint end) const {
    return TerminalText::inRange(EngineLines(*this), start, end);
}

QString LibvtermEngine::screenText() const { return TerminalText::screen(EngineLines(*this)); }

QList<TerminalMatch> LibvtermEngine::search(const QString& needle, bool caseInsensitive) const {
    return TerminalText::search(EngineLines(*this), needle, caseInsensitive);
}

}  // namespace cobaltine
