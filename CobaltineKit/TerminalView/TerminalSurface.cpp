/*
 * Runs one terminal engine for a front. Damage from the engine starts a single-shot timer, whose
 * tick turns damaged rows into repaint requests; paint() then draws the cells, and its measured
 * cost sets how long the next tick waits. Size, font and spacing changes meet in updateGrid(),
 * which resizes the engine when the number of cells changes. Scroll offset, find matches,
 * selection and caret phase are kept in m_frame, which the painter reads at each paint.
 */
#include "CobaltineKit/TerminalView/TerminalSurface.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace cobaltine {

namespace {

constexpr int kBlinkMilliseconds = 530;
// Stands in until the front calls setSize(), because the engine needs a grid from the start.
const QSizeF kStartSize(640, 400);

}  // namespace

TerminalSurface::TerminalSurface(Front& front, const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle,
                                 QObject* parent)
    : QObject(parent), m_front(front), m_size(kStartSize) {
    // The grid is counted in cells of this font, so the font is set before the engine is sized.
    m_painter.setFont(font);
    const QSize grid = m_painter.gridFor(m_size);
    m_engine = std::make_unique<TerminalEngine>(grid.height(), grid.width(), std::max(0, scrollbackLines));
    m_engine->setCursorStyle(cursorShapeOf(cursorStyle), cursorBlinks(cursorStyle));

    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalSurface::frame);
    m_sinceFrame.start();
    m_blinkTimer.setInterval(kBlinkMilliseconds);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_frame.cursorOn = !m_frame.cursorOn;
        m_front.repaintArea(rowArea(m_engine->cursor().line + m_frame.scrollOffset));
    });
    connect(m_engine.get(), &TerminalEngine::damaged, this, &TerminalSurface::engineDamaged);
}

TerminalSurface::~TerminalSurface() = default;

QRectF TerminalSurface::rowArea(int row) const {
    return QRectF(0, row * m_painter.cellHeight(), m_size.width(), m_painter.cellHeight());
}

void TerminalSurface::setSize(const QSizeF& size) {
    if (size == m_size) return;
    m_size = size;
    updateGrid();
}

// updateGrid() repaints nothing when the new font gives the same number of cells, so the full
// repaint is asked for here as well.
void TerminalSurface::setTerminalFont(const QFont& font) {
    m_painter.setFont(font);
    updateGrid();
    repaintAll();
}

void TerminalSurface::setLineSpacing(double factor) {
    m_painter.setLineSpacing(factor);
    updateGrid();
    repaintAll();
}

void TerminalSurface::setCursorStyle(TerminalCursorStyle style) {
    m_engine->setCursorStyle(cursorShapeOf(style), cursorBlinks(style));
    restartBlink();
    repaintAll();
}

// The caret starts in its visible phase, and the timer runs just while the front has focus and the
// style blinks. Without either, the caret stays steadily on.
void TerminalSurface::restartBlink() {
    m_frame.cursorOn = true;
    if (m_front.hasKeyboardFocus() && m_engine->cursorBlink())
        m_blinkTimer.start();
    else
        m_blinkTimer.stop();
}

void TerminalSurface::focusChanged() {
    // A program that asked for focus reports (mode 1004) hears of each change once.
    const bool focused = m_front.hasKeyboardFocus();
    // The new focus is remembered even when the engine gives no report. The report bypasses
    // send(), so a focus change does not pull a scrolled-back view to the bottom.
    if (focused != m_reportedFocus) {
        m_reportedFocus = focused;
        const QByteArray report = m_engine->encodeFocus(focused);
        if (!report.isEmpty()) Q_EMIT input(report);
    }
    restartBlink();
    repaintAll();
}

// Output is drawn at most once per frame interval, however fast it arrives: every 16 ms (or what the front
// asks for); while output floods in and painting grows dear (new glyphs on every row), further apart, so
// painting takes about one part in `paintShare` of the time and the rest is left to parsing the output.
void TerminalSurface::engineDamaged() {
    // A running timer already covers new damage, since frame() takes the damaged rows in one go.
    if (!m_frameTimer.isActive()) scheduleFrame();
}

void TerminalSurface::scheduleFrame() {
    // A 5 ms paint gives 5000 * 8 / 1000 = 40 ms between frames. A 1 ms paint gives 8, raised to
    // the front's minimum (16 by default), and a 20 ms paint gives 160, capped at 100. The front's
    // minimum is applied last, so it wins over the cap.
    const qint64 interval =
        std::max<qint64>(m_front.frameMilliseconds(),
                         std::min<qint64>(m_lastPaintMicroseconds * paintShare / 1000, maxFrameMilliseconds));
    // Time already passed since the last frame counts: of a 40 ms interval with 25 ms gone, 15
    // remain. Once the interval is over the wait is 0, the next turn of the event loop.
    const qint64 elapsed = m_sinceFrame.elapsed();
    m_frameTimer.start(static_cast<int>(std::max<qint64>(0, interval - elapsed)));
}

// The scroll and selection bookkeeping comes before the on-screen check, so both stay right while
// the front is hidden.
void TerminalSurface::frame() {
    m_sinceFrame.restart();
    const std::vector<int> rows = m_engine->takeDamagedRows();
    const quint64 scrolled = m_engine->linesScrolledOff();
    if (scrolled != m_scrolledOff) {
        // Keep what the user scrolled back to in place while new lines arrive.
        if (m_frame.scrollOffset > 0)
            m_frame.scrollOffset = std::min<int>(m_engine->scrollbackCount(),
                                                 m_frame.scrollOffset + static_cast<int>(scrolled - m_scrolledOff));
        m_scrolledOff = scrolled;
        syncSelection();
    }
    // Program output can switch blinking on or off, so the timer is brought in line with the
    // engine here.
    if (m_engine->cursorBlink() != m_blinkTimer.isActive() && m_front.hasKeyboardFocus()) restartBlink();
    const TerminalPoint cursor = m_engine->cursor();
    const bool cursorMoved = !(cursor == m_lastCursor);
    // Nothing on screen, nothing to draw: a paint when it comes back reads the cells as they are then.
    if (!m_front.isOnScreen()) {
        if (!rows.empty() || cursorMoved) m_front.changedOffScreen();
        m_lastCursor = cursor;
        return;
    }
    // Damaged rows are numbered for the unscrolled screen, so a scrolled-back view is repainted
    // whole.
    if (m_frame.scrollOffset > 0) {
        repaintAll();
        return;
    }
    for (int row : rows) m_front.repaintArea(rowArea(row));
    // Both the row the caret left and the one it entered are redrawn, or the old caret would
    // linger. The caret is also turned on, so it stays visible while it moves.
    if (cursorMoved) {
        m_front.repaintArea(rowArea(m_lastCursor.line));
        m_front.repaintArea(rowArea(cursor.line));
        m_lastCursor = cursor;
        m_frame.cursorOn = true;
    }
}

// The signal comes last, so its receivers find the engine already at the new size. The scroll
// offset is cut to the scrollback left after the resize.
void TerminalSurface::updateGrid() {
    const QSize grid = m_painter.gridFor(m_size);
    if (grid.width() == m_engine->cols() && grid.height() == m_engine->rows()) return;
    m_engine->resize(grid.height(), grid.width());
    m_frame.scrollOffset = std::min(m_frame.scrollOffset, m_engine->scrollbackCount());
    repaintAll();
    Q_EMIT gridSizeChanged(grid.width(), grid.height());
}

void TerminalSurface::paint(QPainter& painter, const QRectF& target) {
    syncSelection();
    m_frame.focused = m_front.hasKeyboardFocus();
    QElapsedTimer cost;
    cost.start();
    m_painter.paint(painter, target, *m_engine, m_frame);
    m_lastPaintMicroseconds = cost.nsecsElapsed() / 1000;
    // Output that came between a frame and its paint was timed by the paint before: time it by this one.
    if (m_frameTimer.isActive()) scheduleFrame();
}

// Pending output is parsed first, so the image includes it without waiting for a frame. The cost
// is not recorded, so such images do not affect frame spacing.
QImage TerminalSurface::render() {
    m_engine->processPending();
    syncSelection();
    QImage image(m_size.toSize(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    m_frame.focused = m_front.hasKeyboardFocus();
    m_painter.paint(p, QRectF(QPointF(0, 0), m_size), *m_engine, m_frame);
    return image;
}

void TerminalSurface::send(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (m_frame.scrollOffset != 0) scrollTo(0);
    Q_EMIT input(bytes);
}

void TerminalSurface::scrollTo(int linesBack) {
    const int offset = std::clamp(linesBack, 0, m_engine->scrollbackCount());
    if (offset == m_frame.scrollOffset) return;
    m_frame.scrollOffset = offset;
    repaintAll();
}

// Positions outside the grid give the nearest edge cell. Lines in the scrollback are negative:
// screen row 2 with 5 lines scrolled back is line -3.
TerminalPoint TerminalSurface::pointAt(QPointF position) const {
    const int row = std::clamp(static_cast<int>(position.y() / m_painter.cellHeight()), 0, m_engine->rows() - 1);
    const int col = std::clamp(static_cast<int>(position.x() / m_painter.cellWidth()), 0, m_engine->cols() - 1);
    return {row - m_frame.scrollOffset, col};
}

// Find.

int TerminalSurface::find(const QString& needle) {
    m_engine->processPending();
    m_frame.matches = needle.isEmpty() ? QList<TerminalMatch>{} : m_engine->search(needle, true);
    // Cleared before findNext(), which would otherwise step on from an index into the previous
    // matches instead of taking the last one.
    m_frame.currentMatch = -1;
    if (!m_frame.matches.isEmpty()) findNext(true);  // the newest match first
    repaintAll();
    return static_cast<int>(m_frame.matches.size());
}

void TerminalSurface::findNext(bool backwards) {
    const qsizetype count = m_frame.matches.size();
    if (count == 0) return;
    const int current = m_frame.currentMatch;
    // Stepping back adds count - 1 so the remainder never goes negative: with 5 matches, 0 leads
    // to 4 and 3 leads to 2.
    m_frame.currentMatch = current < 0 ? static_cast<int>(backwards ? count - 1 : 0)
                                       : static_cast<int>((current + (backwards ? count - 1 : 1)) % count);
    // Visible lines run from -scrollOffset to rows - scrollOffset - 1. A match outside them is
    // placed mid-screen where the scrollback allows: with 24 rows, line -30 gives offset 42 and
    // lands on row 12.
    const int line = m_frame.matches[m_frame.currentMatch].start.line;
    // Bring the match into view.
    if (line < -m_frame.scrollOffset || line >= m_engine->rows() - m_frame.scrollOffset)
        scrollTo(std::max(0, -line + m_engine->rows() / 2));
    repaintAll();
}

// Links.

bool TerminalSurface::askToOpen(const QString& address) {
    // The address comes from program output: shown whole, as plain text.
    QMessageBox box(QMessageBox::Question, tr("Open Link?"), tr("Open this address?\n\n%1").arg(address),
                    QMessageBox::Open | QMessageBox::Cancel, m_front.questionParent());
    // Left to detect the format itself, the box could render markup inside the address instead of
    // showing it.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Open;
}

bool TerminalSurface::opensDirectly(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// An address that fails strict parsing or has no scheme is dropped without a question. The
// confirmLink and openUrl hooks, when set, replace the dialog and the desktop's handler.
void TerminalSurface::openLink(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;
    if (!opensDirectly(url)) {
        const bool allowed = confirmLink ? confirmLink(address) : askToOpen(address);
        if (!allowed) return;
    }
    if (openUrl)
        openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

// A link stored on the cell wins over an address found in the text. A column outside the line,
// which includes any column of an empty line, gives an empty string.
QString TerminalSurface::linkAt(TerminalPoint point) const {
    const std::vector<TerminalCell> cells = m_engine->lineCells(point.line);
    if (point.col < 0 || point.col >= static_cast<int>(cells.size())) return {};
    if (const uint16_t link = cells[static_cast<std::size_t>(point.col)].link) return m_engine->linkUri(link);
    // A plain address in the text: find the one covering the column.
    QString text;
    // Match offsets count UTF-16 units, not columns, so each unit records its column. After a wide
    // character in columns 0 and 1, a following letter has text index 1 but column 2.
    std::vector<int> columnOf;
    for (int col = 0; col < static_cast<int>(cells.size()); ++col) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(col)];
        if (cell.attrs & TerminalCell::wideTail) continue;
        // An empty cell counts as a space, so it ends an address instead of joining the text on
        // either side.
        const std::u32string chars = cell.ch == 0 ? std::u32string(U" ") : m_engine->cellText(cell);
        const QString piece = QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
        for (qsizetype i = 0; i < piece.size(); ++i) columnOf.push_back(col);
        text += piece;
    }
    // The last character class is stricter than the one before it, so closing punctuation after an
    // address is left out while the same marks inside it are kept.
    static const QRegularExpression address(QStringLiteral(R"((?:https?://|mailto:)[^\s<>"'`]+[^\s<>"'`.,;:!?)\]])"));
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int first = columnOf[static_cast<std::size_t>(match.capturedStart())];
        const int last = columnOf[static_cast<std::size_t>(match.capturedEnd() - 1)];
        if (point.col >= first && point.col <= last) return match.captured();
    }
    return {};
}

}  // namespace cobaltine
