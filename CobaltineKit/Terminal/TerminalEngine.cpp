/*
 * Moves program output from the sink through the parser and state machine onto the screen, and
 * tells the view when to repaint. The sink's wake handler queues drainSlice, which passes chunks
 * to write; afterChange then compares the cursor and paste mode with the values last noted and
 * emits damaged unless a synchronized frame is held. Engines on one thread share a time budget,
 * and a slice that finds it spent leaves the rest to a timer. Grid, input and text calls use the
 * same screen and state.
 */
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace cobaltine {

// Rows move and clear as blocks of bytes.
static_assert(std::is_trivially_copyable_v<TerminalCell>);
static_assert(sizeof(TerminalCell) == 20);

// Turns the state machine's callbacks into engine signals, emitted directly from inside the
// parser's feed call, while the rest of that chunk may still be unparsed.
class TerminalEngine::Reports final : public VtState::Events {
public:
    explicit Reports(TerminalEngine& engine) : m_engine(engine) {}
    void reply(const QByteArray& bytes) override { Q_EMIT m_engine.reply(bytes); }
    void bell() override { Q_EMIT m_engine.bell(); }
    void titleChanged(const QString& title) override { Q_EMIT m_engine.titleChanged(title); }
    void oscSequence(int code, const QByteArray& payload) override { Q_EMIT m_engine.oscSequence(code, payload); }
    void programStatusesChanged() override {
        Q_EMIT m_engine.programStatusesChanged(m_engine.m_state.programStatuses());
    }

private:
    TerminalEngine& m_engine;
};

// Members are built in the order the header declares them, which matters here: m_state takes
// m_screen and m_reports, and m_parser takes m_state.
TerminalEngine::TerminalEngine(int rows, int cols, int scrollbackLines, QObject* parent)
    : QObject(parent), m_sink(std::make_shared<TerminalOutputSink>()), m_reports(std::make_unique<Reports>(*this)),
      m_screen(rows, cols, scrollbackLines), m_state(m_screen, *m_reports), m_parser(m_state),
      m_input(m_state.modes()) {
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalEngine::releaseFrame);
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, &TerminalEngine::drainSlice);
    // Bytes may be fed from another thread, so the wake only queues a call; the parsing itself
    // runs on the engine's thread.
    m_sink->setWakeHandler(
        [this] { QMetaObject::invokeMethod(this, &TerminalEngine::drainSlice, Qt::QueuedConnection); });
}

// The sink can outlive the engine, and its handler captures `this`, so it has to be cleared here.
TerminalEngine::~TerminalEngine() { m_sink->setWakeHandler(nullptr); }

// ---- feeding ----

namespace {

// The parse time the engines of this thread spent in the current interval.
struct ParseInterval {
    QElapsedTimer started;
    qint64 spentNanoseconds = 0;

    // Intervals do not follow a fixed grid: a new one starts at the first call made 16 ms or more
    // after the last began, and unspent time is not carried over.
    void roll() {
        if (!started.isValid() || started.elapsed() >= TerminalEngine::parseIntervalMilliseconds) {
            started.start();
            spentNanoseconds = 0;
        }
    }
    // Can be negative, because a slice or charged frame work may overrun the budget; callers
    // therefore test for <= 0.
    qint64 leftNanoseconds() const {
        return qint64(TerminalEngine::parseBudgetMilliseconds) * 1'000'000 - spentNanoseconds;
    }
    int millisecondsToNext() const {
        return std::max(0, TerminalEngine::parseIntervalMilliseconds - static_cast<int>(started.elapsed()));
    }
};

// One instance per thread is what makes the engines share a budget, and it needs no lock.
thread_local ParseInterval parseInterval;

}  // namespace

void TerminalEngine::chargeFrameWork(qint64 nanoseconds) {
    // Without this roll the work could be added to an interval that has ended, and the next roll
    // would wipe it.
    parseInterval.roll();
    parseInterval.spentNanoseconds += nanoseconds;
}

void TerminalEngine::drainSlice() {
    // A postponed slice is already scheduled and will take whatever has arrived by then, so an
    // extra wake must not run ahead of it.
    if (m_drainTimer.isActive()) return;
    parseInterval.roll();
    if (parseInterval.leftNanoseconds() <= 0) {
        m_drainTimer.start(parseInterval.millisecondsToNext());
        return;
    }
    // With 8 ms of the 10 ms spent, this slice gets 2 ms instead of its usual 4.
    const qint64 limit = std::min<qint64>(qint64(sliceMilliseconds) * 1'000'000, parseInterval.leftNanoseconds());
    QElapsedTimer timer;
    timer.start();
    QByteArray chunk;
    std::size_t done = 0;
    // A slice ends once it has parsed `sliceBytes`; its last piece may take it past that by less than a piece, so
    // that every piece is a whole chunk of the sink, taken without a copy.
    while (done < sliceBytes && timer.nsecsElapsed() < limit && m_sink->take(chunk, sliceBytes)) {
        write(chunk);
        done += static_cast<std::size_t>(chunk.size());
    }
    parseInterval.spentNanoseconds += timer.nsecsElapsed();
    if (m_sink->backlog() == 0) return;
    // Work remains. With budget left, the next slice is queued rather than looped, so other events
    // of this thread get their turn in between.
    if (parseInterval.leftNanoseconds() <= 0)
        m_drainTimer.start(parseInterval.millisecondsToNext());
    else
        QMetaObject::invokeMethod(this, &TerminalEngine::drainSlice, Qt::QueuedConnection);
}

// Runs until the sink is empty, neither checking the shared budget nor charging to it.
void TerminalEngine::processPending() {
    QByteArray chunk;
    while (m_sink->take(chunk, sliceBytes)) write(chunk);
}

void TerminalEngine::write(const char* data, std::size_t length) {
    if (length == 0) return;
    m_parser.feed(data, length);
    afterChange();
}

// The cursor's old and new rows are repainted when it moved or changed its look; a held frame waits.
void TerminalEngine::afterChange() {
    // Compared after parsing, so a mode switched on and off again within one write emits nothing.
    if (m_state.modes().bracketedPaste != m_reportedBracketedPaste) {
        m_reportedBracketedPaste = m_state.modes().bracketedPaste;
        Q_EMIT bracketedPasteChanged(m_reportedBracketedPaste);
    }
    const TerminalPoint cursor = m_state.cursor();
    if (cursor != m_shownCursor || m_state.cursorVisible() != m_shownCursorVisible ||
        m_state.cursorShape() != m_shownShape || m_state.cursorBlink() != m_shownBlink) {
        if (m_shownCursor.line < m_screen.rows()) m_screen.damage(m_shownCursor.line);
        m_screen.damage(cursor.line);
        m_shownCursor = cursor;
        m_shownCursorVisible = m_state.cursorVisible();
        m_shownShape = m_state.cursorShape();
        m_shownBlink = m_state.cursorBlink();
    }
    if (holdsFrame()) {
        // The timer is started once per held frame and runs for the remaining time: a frame held
        // for 40 ms gets 110 ms more. Restarting it on each write would let steady output prolong
        // the hold.
        if (!m_frameTimer.isActive()) {
            const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    m_state.synchronizedSince());
            m_frameTimer.start(std::max<int>(0, synchronizedLimitMilliseconds - static_cast<int>(held.count())));
        }
        return;
    }
    m_frameTimer.stop();
    if (m_screen.hasDamage()) Q_EMIT damaged();
}

bool TerminalEngine::holdsFrame() const {
    if (!m_state.isSynchronized()) return false;
    // The clock decides here, not the timer, so a hold lapses on time even if the event loop is
    // late to call releaseFrame.
    return std::chrono::steady_clock::now() - m_state.synchronizedSince() <
           std::chrono::milliseconds(synchronizedLimitMilliseconds);
}

// A program that began a frame and never ended it in time: its output is shown as it is.
void TerminalEngine::releaseFrame() {
    m_state.endSynchronized();
    if (m_screen.hasDamage()) Q_EMIT damaged();
}

std::vector<int> TerminalEngine::takeDamagedRows() {
    // The rows stay marked in the screen during a hold and are handed out by a later call.
    if (holdsFrame()) return {};
    return m_screen.takeDamagedRows();
}

// ---- grid ----

void TerminalEngine::resize(int rows, int cols) {
    rows = std::clamp(rows, 1, TerminalScreen::maxDimension);
    cols = std::clamp(cols, 1, TerminalScreen::maxDimension);
    if (rows == m_screen.rows() && cols == m_screen.cols()) return;
    m_state.resize(rows, cols);
    m_shownCursor = {std::min(m_shownCursor.line, rows - 1), std::min(m_shownCursor.col, cols - 1)};
    m_screen.damageAll();
    afterChange();
}

const TerminalCell* TerminalEngine::rowCells(int screenRow) const {
    // An out-of-range row yields the nearest edge row, never a null pointer; cellAt returns a
    // blank cell instead.
    return m_screen.row(std::clamp(screenRow, 0, m_screen.rows() - 1));
}

TerminalCell TerminalEngine::cellAt(int screenRow, int col) const {
    if (screenRow < 0 || screenRow >= m_screen.rows() || col < 0 || col >= m_screen.cols()) return {};
    return m_screen.row(screenRow)[col];
}

bool TerminalEngine::isRowWrapped(int screenRow) const {
    if (screenRow < 0 || screenRow >= m_screen.rows()) return false;
    return m_screen.isRowWrapped(screenRow);
}

std::vector<TerminalCell> TerminalEngine::lineCells(int line) const {
    // With 100 lines of scrollback, -100 is the oldest valid line. Beyond either end the caller
    // still gets `cols()` blank cells, so indexing by column works.
    if (line >= m_screen.rows() || line < -scrollbackCount())
        return std::vector<TerminalCell>(static_cast<std::size_t>(m_screen.cols()));
    return m_screen.lineCells(line);
}

bool TerminalEngine::isLineWrapped(int line) const {
    if (line >= m_screen.rows() || line < -scrollbackCount()) return false;
    return m_screen.isLineWrapped(line);
}

// ---- look and input ----

void TerminalEngine::setPalette(const TerminalColors& palette) {
    if (palette == m_state.palette()) return;
    m_state.setPalette(palette);
    // Emitted without asking for damage: a palette changes how cells resolve to colours, not the
    // cells, so there may be no damaged rows to take.
    Q_EMIT damaged();
}

void TerminalEngine::setCursorStyle(TerminalCursorShape shape, bool blink) {
    m_state.setDefaultCursorStyle(shape, blink);
    afterChange();
}

QByteArray TerminalEngine::encodeMouse(TerminalMouseAction action, TerminalMouseButton button, int row, int col,
                                       TerminalModifiers modifiers) {
    // A drag that leaves the grid is reported at the edge: row 30 of a 24-row screen becomes 23.
    return m_input.mouse(action, button, std::clamp(row, 0, m_screen.rows() - 1),
                         std::clamp(col, 0, m_screen.cols() - 1), modifiers);
}

// ---- text ----

namespace {

// The engine's lines as the text functions read them.
class EngineLines final : public TerminalLines {
public:
    // Keeps just a reference, which suffices because each text call below builds one as a
    // temporary that lives until the call returns.
    explicit EngineLines(const TerminalEngine& engine) : m_engine(engine) {}
    int scrollbackCount() const override { return m_engine.scrollbackCount(); }
    int rows() const override { return m_engine.rows(); }
    std::vector<TerminalCell> lineCells(int line) const override { return m_engine.lineCells(line); }
    bool isLineWrapped(int line) const override { return m_engine.isLineWrapped(line); }
    std::u32string cellText(const TerminalCell& cell) const override { return m_engine.cellText(cell); }

private:
    const TerminalEngine& m_engine;
};

}  // namespace

QString TerminalEngine::textInRange(TerminalPoint start, TerminalPoint end) const {
    return TerminalText::inRange(EngineLines(*this), start, end);
}

QString TerminalEngine::screenText() const { return TerminalText::screen(EngineLines(*this)); }

QList<TerminalMatch> TerminalEngine::search(const QString& needle, bool caseInsensitive) const {
    return TerminalText::search(EngineLines(*this), needle, caseInsensitive);
}

}  // namespace cobaltine
