#include "CobaltineKit/Terminal/TerminalEngine.h"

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
static_assert(sizeof(TerminalCell) == 16);

namespace {

constexpr int kMaxDimension = 4096;
constexpr std::size_t kMaxLinks = 65535;
constexpr qsizetype kMaxLinkBytes = 8192;

TerminalColor fromVTerm(const VTermColor& color) {
    if (color.type & VTERM_COLOR_DEFAULT_MASK) return {};
    if (VTERM_COLOR_IS_INDEXED(&color)) return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

VTermColor toVTerm(TerminalRgb rgb) {
    VTermColor color;
    vterm_color_rgb(&color, static_cast<uint8_t>(terminalRed(rgb)), static_cast<uint8_t>(terminalGreen(rgb)),
                    static_cast<uint8_t>(terminalBlue(rgb)));
    return color;
}

QByteArray colorSpec(TerminalRgb rgb) {
    return QByteArray("rgb:") + QByteArray::number(terminalRed(rgb) * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(terminalGreen(rgb) * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(terminalBlue(rgb) * 257, 16).rightJustified(4, '0');
}

}  // namespace

class TerminalEngine::GuardSink : public TerminalEscapeGuard::Sink {
    static constexpr std::size_t forwardPiece = 4096;

public:
    explicit GuardSink(TerminalEngine& engine) : m_engine(engine) {}
    void forward(const char* data, std::size_t length) override {
        // libvterm decodes a text run into a stack array as long as the run: feed it in pieces
        // that end on character boundaries. A DCS string goes whole (libvterm mangles split strings).
        if (length > 2 && data[0] == '\x1b' && data[1] == 'P') {
            vterm_input_write(m_engine.m_vt, data, length);
            return;
        }
        while (length > forwardPiece) {
            std::size_t piece = forwardPiece;
            while (piece > 0 && Utf8::isContinuation(data[piece])) --piece;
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
        if (m_engine.m_pendingWrapRow >= 0 && length > 0 && Utf8::leadLength(data[0]) > 1) {
            const std::size_t used = m_engine.joinLeadingMarks(data, length);
            data += used;
            length -= used;
        }
        if (length > 0) vterm_input_write(m_engine.m_vt, data, length);
    }
    void osc(const QByteArray& payload, bool bel) override { m_engine.handleOsc(payload, bel); }
    void privateCsi(char finalByte, const QByteArray& params) override { m_engine.handlePrivateCsi(finalByte, params); }
    void repeat(int count) override {
        // The last character again as text, at most a screenful.
        const TerminalEngine& e = m_engine;
        if (e.m_lastGlyphRow < 0) return;
        const TerminalCell& cell =
            e.m_buf->cells[static_cast<std::size_t>(e.m_lastGlyphRow) * static_cast<std::size_t>(e.m_cols) +
                           static_cast<std::size_t>(e.m_lastGlyphCol)];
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
    TerminalEngine& m_engine;
};

TerminalEngine::TerminalEngine(int rows, int cols, int scrollbackLines, QObject* parent)
    : QObject(parent), m_guardSink(std::make_unique<GuardSink>(*this)), m_sink(std::make_shared<TerminalOutputSink>()),
      m_rows(std::clamp(rows, 1, kMaxDimension)), m_cols(std::clamp(cols, 1, kMaxDimension)),
      m_scrollback(m_clusters, scrollbackLines) {
    makeBuffer(m_main, m_rows, m_cols);
    makeBuffer(m_alt, m_rows, m_cols);
    m_damage.assign(static_cast<std::size_t>(m_rows), 1);

    m_vt = vterm_new(m_rows, m_cols);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &TerminalEngine::onOutput, this);
    m_state = vterm_obtain_state(m_vt);
    static const VTermStateCallbacks callbacks = {
        &TerminalEngine::onPutGlyph,   &TerminalEngine::onMoveCursor,  &TerminalEngine::onScrollRect,
        &TerminalEngine::onMoveRect,   &TerminalEngine::onErase,       &TerminalEngine::onInitPen,
        &TerminalEngine::onSetPenAttr, &TerminalEngine::onSetTermProp, &TerminalEngine::onBell,
        &TerminalEngine::onResize,     &TerminalEngine::onSetLineInfo,
    };
    vterm_state_set_callbacks(m_state, &callbacks, this);
    applyPaletteToState();
    vterm_state_reset(m_state, 1);

    m_sink->setWakeHandler(
        [this] { QMetaObject::invokeMethod(this, &TerminalEngine::drainSlice, Qt::QueuedConnection); });
}

TerminalEngine::~TerminalEngine() {
    m_sink->setWakeHandler(nullptr);
    vterm_free(m_vt);
}

void TerminalEngine::makeBuffer(Buffer& buffer, int rows, int cols) const {
    buffer.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), TerminalCell{});
    buffer.rowMap.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) buffer.rowMap[static_cast<std::size_t>(i)] = i;
    buffer.wrapped.assign(static_cast<std::size_t>(rows), 0);
}

// ---- feeding ----

void TerminalEngine::drainSlice() {
    QElapsedTimer timer;
    timer.start();
    QByteArray chunk;
    std::size_t done = 0;
    while (done < sliceBytes && timer.elapsed() < sliceMilliseconds && m_sink->take(chunk, sliceBytes - done)) {
        write(chunk);
        done += static_cast<std::size_t>(chunk.size());
    }
    if (m_sink->backlog() > 0) QMetaObject::invokeMethod(this, &TerminalEngine::drainSlice, Qt::QueuedConnection);
}

void TerminalEngine::processPending() {
    QByteArray chunk;
    while (m_sink->take(chunk, sliceBytes)) write(chunk);
}

void TerminalEngine::write(const char* data, std::size_t length) {
    m_guard.feed(data, length, *m_guardSink);
    if (m_sliceChanged) {
        m_sliceChanged = false;
        Q_EMIT damaged();
    }
}

// ---- libvterm callbacks ----

int TerminalEngine::onPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    const int cols = self->m_cols;
    if (static_cast<unsigned>(pos.row) >= static_cast<unsigned>(self->m_rows) ||
        static_cast<unsigned>(pos.col) >= static_cast<unsigned>(cols))
        return 1;
    const int phys = self->m_buf->rowMap[static_cast<std::size_t>(pos.row)];
    TerminalCell* cells = &self->m_buf->cells[static_cast<std::size_t>(phys) * static_cast<std::size_t>(cols)];
    constexpr uint16_t wideBits = TerminalCell::wide | TerminalCell::wideTail;

    if (info->width == 0) {
        // A combining mark libvterm could not join to the character before it (it does not
        // when the mark arrives in a later write while that character sits in the last column).
        self->combineWithLastGlyph(info->chars, pos);
        // libvterm has moved on to the next row as for a following character: that row continues.
        if (pos.col == 0) self->takePendingWrap(pos.row);
        return 1;
    }
    self->m_lastGlyphRow = phys;
    self->m_lastGlyphCol = pos.col;
    self->m_zeroWidthPos.row = -1;
    if (info->width == 1 && info->chars[1] == 0 && !info->protected_cell) {
        // The common case: one narrow code point.
        TerminalCell& cell = cells[pos.col];
        if (cell.attrs & wideBits) self->fixWideAt(cells, pos.col);
        cell = self->m_pen;
        cell.ch = terminalCharacter(info->chars[0]);
    } else {
        int count = 0;
        while (count < VTERM_MAX_CHARS_PER_CELL && info->chars[count]) ++count;
        const char32_t ch = count > 1 ? self->m_clusters.intern(info->chars, count) : terminalCharacter(info->chars[0]);
        const bool wide = info->width == 2 && pos.col + 1 < cols;
        self->fixWideAt(cells, pos.col);
        if (wide) self->fixWideAt(cells, pos.col + 1);
        TerminalCell cell = self->m_pen;
        cell.ch = ch;
        if (info->protected_cell) cell.attrs |= TerminalCell::protectedCell;
        if (wide) {
            cell.attrs |= TerminalCell::wide;
            TerminalCell tail = cell;
            tail.ch = 0;
            tail.attrs = static_cast<uint16_t>((cell.attrs & ~TerminalCell::wide) | TerminalCell::wideTail);
            cells[pos.col + 1] = tail;
        }
        cells[pos.col] = cell;
    }
    self->damageRow(pos.row);

    // A glyph at column 0 right after one in the last column of the row above wrapped there. The
    // mark stays until the row is erased or scrolled out, as the row's text still continues.
    if (pos.col == 0) self->takePendingWrap(pos.row);
    if (pos.col + info->width >= cols) self->m_pendingWrapRow = phys;
    return 1;
}

std::size_t TerminalEngine::joinLeadingMarks(const char* data, std::size_t length) {
    std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL + 1> marks{};
    std::size_t count = 0;
    std::size_t pos = 0;
    const std::string text(data, std::min<std::size_t>(length, 64));
    while (pos < text.size()) {
        if (pos + static_cast<std::size_t>(Utf8::leadLength(text[pos])) > text.size()) break;
        std::size_t next = pos;
        const char32_t cp = Utf8::decode(text, next);
        if (cp == 0xAD) break;
        const QChar::Category category = QChar::category(cp);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing && category != QChar::Other_Format)
            break;
        if (count < VTERM_MAX_CHARS_PER_CELL) marks[count++] = cp;
        pos = next;
    }
    if (count == 0) return 0;
    m_zeroWidthPos = {-1, -1};
    combineWithLastGlyph(marks.data(), {-2, -2});  // never taken for a repeated put
    m_zeroWidthPos = {-1, -1};
    return pos;
}

// Marks `row` as continuing the row above when the last character went into that row's last column.
void TerminalEngine::takePendingWrap(int row) {
    if (m_pendingWrapRow == -1) return;
    const bool above = row > 0 ? m_buf->rowMap[static_cast<std::size_t>(row - 1)] == m_pendingWrapRow
                               : m_pendingWrapRow == glyphInScrollback;  // a one-row screen
    if (above) m_buf->wrapped[static_cast<std::size_t>(m_buf->rowMap[static_cast<std::size_t>(row)])] = 1;
    m_pendingWrapRow = -1;
}

void TerminalEngine::combineWithLastGlyph(const uint32_t* marks, VTermPos pos) {
    // libvterm puts the marks again, with each new one, at the same place: the marks replace
    // those it gave before.
    const bool again = m_zeroWidthPos.row == pos.row && m_zeroWidthPos.col == pos.col;
    m_zeroWidthPos = pos;
    auto combine = [&](TerminalCell& cell) {
        if (cell.ch == 0 || (cell.attrs & TerminalCell::wideTail)) return false;
        if (!again) m_zeroWidthBase = cellText(cell);
        std::u32string text = m_zeroWidthBase;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && marks[i] && text.size() < VTERM_MAX_CHARS_PER_CELL; ++i)
            text.push_back(marks[i]);
        const std::vector<uint32_t> chars(text.begin(), text.end());
        cell.ch = m_clusters.intern(chars.data(), static_cast<int>(chars.size()));
        return true;
    };
    if (m_lastGlyphCol < 0 || m_lastGlyphCol >= m_cols) return;
    if (m_lastGlyphRow == glyphInScrollback && m_scrollback.size() > 0) {
        // The character scrolled off in the same wrap; amend the newest scrollback line.
        const std::size_t newest = m_scrollback.size() - 1;
        std::vector<TerminalCell> cells;
        m_scrollback.inflate(newest, m_cols, cells);
        if (combine(cells[static_cast<std::size_t>(m_lastGlyphCol)]))
            m_scrollback.replace(newest, cells.data(), m_cols);
        return;
    }
    if (m_lastGlyphRow < 0 || m_lastGlyphRow >= m_rows) return;
    TerminalCell& cell = m_buf->cells[static_cast<std::size_t>(m_lastGlyphRow) * static_cast<std::size_t>(m_cols) +
                                      static_cast<std::size_t>(m_lastGlyphCol)];
    if (!combine(cell)) return;
    for (int r = 0; r < m_rows; ++r)
        if (m_buf->rowMap[static_cast<std::size_t>(r)] == m_lastGlyphRow) damageRow(r);
}

int TerminalEngine::onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    self->m_cursor = {pos.row, pos.col};
    self->m_cursorVisible = visible != 0;
    // The cursor resting after the last column (libvterm reports the last one or, after a
    // wide character, its first column) keeps a wrap pending; any other move drops it.
    if (self->m_pendingWrapRow >= 0 &&
        (pos.row < 0 || pos.row >= self->m_rows ||
         self->m_buf->rowMap[static_cast<std::size_t>(pos.row)] != self->m_pendingWrapRow ||
         pos.col < self->m_lastGlyphCol))
        self->m_pendingWrapRow = -1;
    if (oldpos.row >= 0 && oldpos.row < self->m_rows) self->damageRow(oldpos.row);
    if (pos.row >= 0 && pos.row < self->m_rows) self->damageRow(pos.row);
    return 1;
}

int TerminalEngine::onScrollRect(VTermRect rect, int downward, int rightward, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    // Partial-width and sideways scrolls go through moverect and erase.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != self->m_cols) return 0;
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(self->m_rows, rect.end_row);
    const int height = bottom - top;
    if (height <= 0 || downward == 0) return 1;
    auto& map = self->m_buf->rowMap;
    const int k = std::min(std::abs(downward), height);
    if (downward > 0) {
        const bool toScrollback = top == 0 && !self->m_altActive && self->m_scrollback.limit() > 0;
        for (int i = top; i < top + k; ++i) {
            const int phys = map[static_cast<std::size_t>(i)];
            if (toScrollback)
                self->m_scrollback.push(self->row(i), self->m_cols,
                                        self->m_buf->wrapped[static_cast<std::size_t>(phys)]);
            if (self->m_lastGlyphRow == glyphInScrollback) self->m_lastGlyphRow = -1;
            if (phys == self->m_lastGlyphRow) self->m_lastGlyphRow = toScrollback ? glyphInScrollback : -1;
            if (self->m_pendingWrapRow == glyphInScrollback) self->m_pendingWrapRow = -1;
            if (phys == self->m_pendingWrapRow)
                self->m_pendingWrapRow = toScrollback && i == top + k - 1 ? glyphInScrollback : -1;
        }
        std::rotate(map.begin() + top, map.begin() + top + k, map.begin() + bottom);
        for (int r = bottom - k; r < bottom; ++r) {
            self->clearCells(self->row(r), self->m_cols, false);
            self->m_buf->wrapped[static_cast<std::size_t>(map[static_cast<std::size_t>(r)])] = 0;
        }
    } else {
        for (int i = bottom - k; i < bottom; ++i)
            if (map[static_cast<std::size_t>(i)] == self->m_lastGlyphRow) self->m_lastGlyphRow = -1;
        std::rotate(map.begin() + top, map.begin() + bottom - k, map.begin() + bottom);
        for (int r = top; r < top + k; ++r) {
            self->clearCells(self->row(r), self->m_cols, false);
            self->m_buf->wrapped[static_cast<std::size_t>(map[static_cast<std::size_t>(r)])] = 0;
        }
    }
    self->damageRows(top, bottom - 1);
    return 1;
}

int TerminalEngine::onMoveRect(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    const int height = src.end_row - src.start_row;
    const int width = src.end_col - src.start_col;
    if (height <= 0 || width <= 0) return 1;
    if (src.start_row < 0 || dest.start_row < 0 || src.end_row > self->m_rows ||
        dest.start_row + height > self->m_rows || src.start_col < 0 || dest.start_col < 0 ||
        src.end_col > self->m_cols || dest.start_col + width > self->m_cols)
        return 1;
    auto copyRow = [&](int i) {
        TerminalCell* to = self->row(dest.start_row + i) + dest.start_col;
        const TerminalCell* from = self->row(src.start_row + i) + src.start_col;
        std::memmove(static_cast<void*>(to), from, static_cast<std::size_t>(width) * sizeof(TerminalCell));
        TerminalCell* cells = self->row(dest.start_row + i);
        self->repairWide(cells, dest.start_col);
        self->repairWide(cells, dest.start_col + width - 1);
        self->damageRow(dest.start_row + i);
    };
    if (dest.start_row <= src.start_row) {
        for (int i = 0; i < height; ++i) copyRow(i);
    } else {
        for (int i = height - 1; i >= 0; --i) copyRow(i);
    }
    return 1;
}

int TerminalEngine::onErase(VTermRect rect, int selective, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(self->m_rows, rect.end_row);
    const int left = std::max(0, rect.start_col);
    const int right = std::min(self->m_cols, rect.end_col);
    if (left >= right) return 1;
    for (int r = top; r < bottom; ++r) {
        TerminalCell* cells = self->row(r);
        self->fixWideAt(cells, left);
        self->fixWideAt(cells, right - 1);
        self->clearCells(cells + left, right - left, selective != 0);
        if (left == 0 && right == self->m_cols && !selective)
            self->m_buf->wrapped[static_cast<std::size_t>(self->m_buf->rowMap[static_cast<std::size_t>(r)])] = 0;
        self->damageRow(r);
    }
    return 1;
}

int TerminalEngine::onInitPen(void* user) {
    TerminalCell& pen = static_cast<TerminalEngine*>(user)->m_pen;
    const uint16_t link = pen.link;  // the link is not part of the graphic rendition
    pen = TerminalCell{};
    pen.link = link;
    return 1;
}

int TerminalEngine::onSetPenAttr(VTermAttr attr, VTermValue* val, void* user) {
    TerminalCell& pen = static_cast<TerminalEngine*>(user)->m_pen;
    auto setFlag = [&](uint16_t flag, bool on) {
        pen.attrs = static_cast<uint16_t>(on ? (pen.attrs | flag) : (pen.attrs & ~flag));
    };
    switch (attr) {
    case VTERM_ATTR_BOLD: setFlag(TerminalCell::bold, val->boolean); break;
    case VTERM_ATTR_UNDERLINE:
        pen.attrs = static_cast<uint16_t>(
            (pen.attrs & ~TerminalCell::underlineMask) |
            ((std::clamp(val->number, 0, 3) << TerminalCell::underlineShift) & TerminalCell::underlineMask));
        break;
    case VTERM_ATTR_ITALIC: setFlag(TerminalCell::italic, val->boolean); break;
    case VTERM_ATTR_BLINK: setFlag(TerminalCell::blink, val->boolean); break;
    case VTERM_ATTR_REVERSE: setFlag(TerminalCell::reverse, val->boolean); break;
    case VTERM_ATTR_STRIKE: setFlag(TerminalCell::strike, val->boolean); break;
    case VTERM_ATTR_FOREGROUND: pen.fg = fromVTerm(val->color); break;
    case VTERM_ATTR_BACKGROUND: pen.bg = fromVTerm(val->color); break;
    default: break;
    }
    return 1;
}

int TerminalEngine::onSetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self->m_cursorVisible = val->boolean;
        self->damageRow(std::clamp(self->m_cursor.line, 0, self->m_rows - 1));
        break;
    case VTERM_PROP_CURSORBLINK: self->m_cursorBlink = val->boolean; break;
    case VTERM_PROP_ALTSCREEN:
        self->m_altActive = val->boolean;
        self->m_buf = self->m_altActive ? &self->m_alt : &self->m_main;
        self->m_pendingWrapRow = -1;
        self->m_lastGlyphRow = -1;
        self->damageRows(0, self->m_rows - 1);
        break;
    case VTERM_PROP_TITLE: {
        const QString title = QString::fromUtf8(val->string ? val->string : "");
        if (title != self->m_title) {
            self->m_title = title;
            Q_EMIT self->titleChanged(title);
        }
        break;
    }
    case VTERM_PROP_REVERSE:
        self->m_reverseVideo = val->boolean;
        self->damageRows(0, self->m_rows - 1);
        break;
    case VTERM_PROP_CURSORSHAPE:
        self->m_cursorShape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? TerminalCursorShape::underline
                              : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? TerminalCursorShape::bar
                                                                               : TerminalCursorShape::block;
        break;
    case VTERM_PROP_MOUSE: self->m_mouseMode = val->number; break;
    default: break;
    }
    return 1;
}

int TerminalEngine::onBell(void* user) {
    Q_EMIT static_cast<TerminalEngine*>(user)->bell();
    return 1;
}

int TerminalEngine::onSetLineInfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

void TerminalEngine::onOutput(const char* s, size_t len, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    if (self->m_capture)
        self->m_capture->append(s, static_cast<qsizetype>(len));
    else
        Q_EMIT self->reply(QByteArray(s, static_cast<qsizetype>(len)));
}

int TerminalEngine::onResize(int rows, int cols, VTermPos* delta, void* user) {
    auto* self = static_cast<TerminalEngine*>(user);
    const int oldRows = self->m_rows;
    int topShift = 0;  // > 0: rows leave at the top; < 0: scrollback lines come back at the top
    int pulled = 0;
    if (rows < oldRows) {
        const int drop = oldRows - rows;
        const int below = std::max(0, oldRows - 1 - self->m_cursor.line);
        topShift = drop - std::min(drop, below);
        if (!self->m_altActive) {
            self->pushMainTopRows(topShift);
        }
    } else if (rows > oldRows && !self->m_altActive) {
        pulled = std::min(rows - oldRows, static_cast<int>(self->m_scrollback.size()));
        topShift = -pulled;
    }
    int mainShift = self->m_altActive ? 0 : topShift;
    if (self->m_altActive && rows < oldRows) {
        // The main screen behind the alternate one keeps its last used rows; rows above go to
        // the scrollback as they would have on the main screen itself.
        int lastUsed = oldRows - 1;
        while (lastUsed >= 0) {
            const TerminalCell* cells = self->rowOf(self->m_main, lastUsed);
            if (!std::all_of(cells, cells + self->m_cols, TerminalScrollback::isTrimmable)) break;
            --lastUsed;
        }
        mainShift = std::clamp(lastUsed + 1 - rows, 0, oldRows - rows);
        self->pushMainTopRows(mainShift);
    }
    self->resizeBuffer(self->m_main, rows, cols, mainShift);
    self->resizeBuffer(self->m_alt, rows, cols, self->m_altActive ? topShift : 0);
    self->m_rows = rows;
    self->m_cols = cols;
    std::vector<TerminalCell> restored;
    for (int i = 0; i < pulled; ++i) {
        const std::size_t index = self->m_scrollback.size() - static_cast<std::size_t>(pulled - i);
        self->m_scrollback.inflate(index, self->m_cols, restored);
        std::copy(restored.begin(), restored.end(), self->rowOf(self->m_main, i));
        self->m_main.wrapped[static_cast<std::size_t>(i)] = self->m_scrollback.isWrapped(index);
    }
    for (int i = 0; i < pulled; ++i) self->m_scrollback.popNewest();
    self->m_damage.assign(static_cast<std::size_t>(rows), 1);
    self->m_anyDamage = true;
    self->m_sliceChanged = true;
    self->m_pendingWrapRow = -1;
    self->m_lastGlyphRow = -1;
    delta->row = -topShift;
    return 1;
}

// ---- screen model ----

TerminalCell TerminalEngine::blankCell() const {
    TerminalCell cell;
    cell.bg = m_pen.bg;
    return cell;
}

void TerminalEngine::clearCells(TerminalCell* first, int count, bool selective) {
    const TerminalCell blank = blankCell();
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
void TerminalEngine::fixWideAt(TerminalCell* cells, int col) {
    if (col < 0 || col >= m_cols) return;
    const uint16_t attrs = cells[col].attrs;
    auto blank = [&](int c) {
        cells[c].ch = 0;
        cells[c].attrs &= static_cast<uint16_t>(~(TerminalCell::wide | TerminalCell::wideTail));
    };
    if ((attrs & TerminalCell::wideTail) && col > 0 && (cells[col - 1].attrs & TerminalCell::wide)) blank(col - 1);
    if ((attrs & TerminalCell::wide) && col + 1 < m_cols && (cells[col + 1].attrs & TerminalCell::wideTail))
        blank(col + 1);
}

// After cells moved: a half of a wide character without its partner becomes blank.
void TerminalEngine::repairWide(TerminalCell* cells, int col) {
    if (col < 0 || col >= m_cols) return;
    TerminalCell& cell = cells[col];
    const bool orphanTail =
        (cell.attrs & TerminalCell::wideTail) && (col == 0 || !(cells[col - 1].attrs & TerminalCell::wide));
    const bool orphanHead =
        (cell.attrs & TerminalCell::wide) && (col + 1 >= m_cols || !(cells[col + 1].attrs & TerminalCell::wideTail));
    if (orphanTail || orphanHead) {
        cell.ch = 0;
        cell.attrs &= static_cast<uint16_t>(~(TerminalCell::wide | TerminalCell::wideTail));
    }
}

void TerminalEngine::damageRows(int first, int last) {
    first = std::max(0, first);
    last = std::min(last, m_rows - 1);
    if (first <= last)
        std::memset(&m_damage[static_cast<std::size_t>(first)], 1, static_cast<std::size_t>(last - first + 1));
    m_anyDamage = true;
    m_sliceChanged = true;
}

std::vector<int> TerminalEngine::takeDamagedRows() {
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

const TerminalCell* TerminalEngine::rowCells(int screenRow) const { return row(std::clamp(screenRow, 0, m_rows - 1)); }

TerminalCell TerminalEngine::cellAt(int screenRow, int col) const {
    if (screenRow < 0 || screenRow >= m_rows || col < 0 || col >= m_cols) return {};
    return row(screenRow)[col];
}

bool TerminalEngine::isRowWrapped(int screenRow) const {
    if (screenRow < 0 || screenRow >= m_rows) return false;
    return m_buf->wrapped[static_cast<std::size_t>(m_buf->rowMap[static_cast<std::size_t>(screenRow)])];
}

void TerminalEngine::resizeBuffer(Buffer& buffer, int newRows, int newCols, int topShift) {
    Buffer resized;
    makeBuffer(resized, newRows, newCols);
    const int keep = std::min(m_cols, newCols);
    for (int i = 0; i < newRows; ++i) {
        const int src = i + topShift;
        if (src < 0 || src >= m_rows) continue;
        const TerminalCell* from = rowOf(buffer, src);
        TerminalCell* to = &resized.cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(newCols)];
        std::copy(from, from + keep, to);
        if (keep < m_cols && (to[keep - 1].attrs & TerminalCell::wide)) {
            to[keep - 1].ch = 0;
            to[keep - 1].attrs &= static_cast<uint16_t>(~TerminalCell::wide);
        }
        resized.wrapped[static_cast<std::size_t>(i)] =
            buffer.wrapped[static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(src)])];
    }
    buffer = std::move(resized);
}

TerminalCell* TerminalEngine::rowOf(Buffer& buffer, int screenRow) const {
    return &buffer.cells[static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(screenRow)]) *
                         static_cast<std::size_t>(m_cols)];
}

void TerminalEngine::resize(int rows, int cols) {
    rows = std::clamp(rows, 1, kMaxDimension);
    cols = std::clamp(cols, 1, kMaxDimension);
    if (rows == m_rows && cols == m_cols) return;
    vterm_set_size(m_vt, rows, cols);
    // libvterm 0.1.4 clamps only the far edge of the margins to the new size, and a top or left
    // margin beyond it makes it move memory by a negative size. Reset the margins to the full
    // screen (as a resize does in other terminals) and put the cursor back where it was; a CAN
    // first ends any sequence libvterm is in the middle of.
    QByteArray reset = "\x18\x1b[r";
    if (m_leftRightMargins) reset += "\x1b[s";
    reset += "\x1b[" + QByteArray::number(m_cursor.line + 1) + ';' + QByteArray::number(m_cursor.col + 1) + 'H';
    vterm_input_write(m_vt, reset.constData(), static_cast<std::size_t>(reset.size()));
    if (m_sliceChanged) {
        m_sliceChanged = false;
        Q_EMIT damaged();
    }
}

// ---- scrollback ----

void TerminalEngine::pushMainTopRows(int count) {
    for (int i = 0; i < count; ++i)
        m_scrollback.push(rowOf(m_main, i), m_cols,
                          m_main.wrapped[static_cast<std::size_t>(m_main.rowMap[static_cast<std::size_t>(i)])]);
}

std::vector<TerminalCell> TerminalEngine::lineCells(int line) const {
    std::vector<TerminalCell> cells;
    if (line < 0) {
        const long index = static_cast<long>(m_scrollback.size()) + line;
        if (index < 0) return std::vector<TerminalCell>(static_cast<std::size_t>(m_cols));
        m_scrollback.inflate(static_cast<std::size_t>(index), m_cols, cells);
        return cells;
    }
    if (line >= m_rows) return std::vector<TerminalCell>(static_cast<std::size_t>(m_cols));
    const TerminalCell* r = row(line);
    return std::vector<TerminalCell>(r, r + m_cols);
}

bool TerminalEngine::isLineWrapped(int line) const {
    if (line < 0) {
        const long index = static_cast<long>(m_scrollback.size()) + line;
        return index >= 0 && m_scrollback.isWrapped(static_cast<std::size_t>(index));
    }
    return isRowWrapped(line);
}

// ---- OSC, replies and the look ----

void TerminalEngine::handleOsc(const QByteArray& payload, bool bel) {
    qsizetype i = 0;
    int code = 0;
    while (i < payload.size() && i < 6 && payload[i] >= '0' && payload[i] <= '9')
        code = code * 10 + (payload[i++] - '0');
    if (i == 0 || (i < payload.size() && payload[i] != ';')) return;
    const QByteArray rest = i < payload.size() ? payload.mid(i + 1) : QByteArray();
    Q_EMIT oscSequence(code, rest);

    switch (code) {
    case 0:
    case 2: {
        const QString title = QString::fromUtf8(rest);
        if (title != m_title) {
            m_title = title;
            Q_EMIT titleChanged(title);
        }
        break;
    }
    case 4: {
        const QList<QByteArray> parts = rest.split(';');
        for (qsizetype p = 0; p + 1 < parts.size(); p += 2) {
            bool ok = false;
            const int index = parts[p].toInt(&ok);
            if (ok && index >= 0 && index < 256 && parts[p + 1] == "?")
                answerColorQuery(4, QByteArray::number(index), bel);
        }
        break;
    }
    case 10:
    case 11:
    case 12: {
        const QList<QByteArray> parts = rest.split(';');
        for (qsizetype p = 0; p < parts.size() && code + p <= 12; ++p)
            if (parts[p] == "?") answerColorQuery(code + static_cast<int>(p), {}, bel);
        break;
    }
    case 8: {
        const qsizetype semi = rest.indexOf(';');
        if (semi < 0) break;
        const QByteArray uri = rest.mid(semi + 1);
        if (uri.isEmpty() || uri.size() > kMaxLinkBytes) {
            m_pen.link = 0;
            break;
        }
        const std::string key = uri.toStdString();
        const auto found = m_linkIndex.find(key);
        if (found != m_linkIndex.end()) {
            m_pen.link = found->second;
        } else if (m_links.size() < kMaxLinks) {
            m_links.push_back(QString::fromUtf8(uri));
            m_pen.link = static_cast<uint16_t>(m_links.size());
            m_linkIndex.emplace(key, m_pen.link);
        } else {
            m_pen.link = 0;
        }
        break;
    }
    case 7501:
        if (m_statuses.apply(rest)) Q_EMIT programStatusesChanged(m_statuses.records());
        break;
    default: break;
    }
}

void TerminalEngine::answerColorQuery(int code, const QByteArray& index, bool bel) {
    TerminalRgb rgb = 0;
    if (code == 4)
        rgb = m_colorTable[static_cast<std::size_t>(index.toInt())];
    else if (code == 10)
        rgb = m_palette.foreground;
    else if (code == 11)
        rgb = m_palette.background;
    else
        rgb = m_palette.cursor;
    QByteArray answer = "\x1b]" + QByteArray::number(code) + ';';
    if (code == 4) answer += index + ';';
    answer += colorSpec(rgb);
    answer += bel ? QByteArray("\x07") : QByteArray("\x1b\\");
    Q_EMIT reply(answer);
}

void TerminalEngine::handlePrivateCsi(char finalByte, const QByteArray& params) {
    const QList<QByteArray> parts = params.split(';');
    if (finalByte == 'h' || finalByte == 'l') {
        for (const QByteArray& part : parts)
            if (part == "2031")
                m_colorSchemeReports = finalByte == 'h';
            else if (part == "69")
                m_leftRightMargins = finalByte == 'h';
    } else if (finalByte == 'n' && params == "996") {
        sendColorScheme();
    }
}

void TerminalEngine::sendColorScheme() {
    Q_EMIT reply(m_palette.dark ? QByteArray("\x1b[?997;1n") : QByteArray("\x1b[?997;2n"));
}

void TerminalEngine::setPalette(const TerminalColors& palette) {
    if (palette == m_palette) return;
    const bool schemeChanged = palette.dark != m_palette.dark;
    m_palette = palette;
    applyPaletteToState();
    damageRows(0, m_rows - 1);
    m_sliceChanged = false;
    Q_EMIT damaged();
    if (schemeChanged && m_colorSchemeReports) sendColorScheme();
}

void TerminalEngine::applyPaletteToState() {
    const VTermColor fg = toVTerm(m_palette.foreground);
    const VTermColor bg = toVTerm(m_palette.background);
    vterm_state_set_default_colors(m_state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        const VTermColor color = toVTerm(m_palette.ansi[static_cast<std::size_t>(i)]);
        vterm_state_set_palette_color(m_state, i, &color);
    }
    for (int i = 0; i < 256; ++i) {
        VTermColor color;
        vterm_state_get_palette_color(m_state, i, &color);
        vterm_state_convert_color_to_rgb(m_state, &color);
        m_colorTable[static_cast<std::size_t>(i)] = terminalRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
    }
}

TerminalRgb TerminalEngine::resolve(TerminalColor color, bool foreground) const {
    switch (color.kind) {
    case TerminalColor::indexedKind: return m_colorTable[color.r];
    case TerminalColor::rgbKind: return terminalRgb(color.r, color.g, color.b);
    default: return foreground ? m_palette.foreground : m_palette.background;
    }
}

void TerminalEngine::setCursorStyle(TerminalCursorShape shape, bool blink) {
    VTermValue value{};
    value.number = shape == TerminalCursorShape::underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                   : shape == TerminalCursorShape::bar     ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                           : VTERM_PROP_CURSORSHAPE_BLOCK;
    vterm_state_set_termprop(m_state, VTERM_PROP_CURSORSHAPE, &value);
    value.boolean = blink;
    vterm_state_set_termprop(m_state, VTERM_PROP_CURSORBLINK, &value);
}

QString TerminalEngine::linkUri(uint16_t link) const {
    if (link == 0 || link > m_links.size()) return {};
    return m_links[link - 1u];
}

// ---- keyboard and mouse ----

QByteArray TerminalEngine::captureOutput(const std::function<void()>& action) {
    QByteArray out;
    m_capture = &out;
    action();
    m_capture = nullptr;
    return out;
}

QByteArray TerminalEngine::encodeKey(VTermKey key, VTermModifier mod) {
    // libvterm would send a modified Return as a CSI u sequence, which only programs that asked
    // for enhanced keyboard reporting understand; that mode is never on, so Return stays Return.
    if (key == VTERM_KEY_ENTER) mod = static_cast<VTermModifier>(mod & VTERM_MOD_ALT);
    return captureOutput([&] { vterm_keyboard_key(m_vt, key, mod); });
}

QByteArray TerminalEngine::encodeChar(uint32_t codePoint, VTermModifier mod) {
    return captureOutput([&] { vterm_keyboard_unichar(m_vt, codePoint, mod); });
}

QByteArray TerminalEngine::encodePaste(const QByteArray& text) {
    // The end marker inside pasted text would end the paste early and turn the rest into keys.
    QByteArray body = text;
    body.replace("\x1b[201~", "");
    const QByteArray start = captureOutput([&] { vterm_keyboard_start_paste(m_vt); });
    const QByteArray end = captureOutput([&] { vterm_keyboard_end_paste(m_vt); });
    return start + body + end;
}

QByteArray TerminalEngine::encodeMouseMove(int row, int col, VTermModifier mod) {
    if (m_mouseMode == VTERM_PROP_MOUSE_NONE) return {};
    return captureOutput(
        [&] { vterm_mouse_move(m_vt, std::clamp(row, 0, m_rows - 1), std::clamp(col, 0, m_cols - 1), mod); });
}

QByteArray TerminalEngine::encodeMouseButton(int button, bool pressed, VTermModifier mod) {
    if (m_mouseMode == VTERM_PROP_MOUSE_NONE) return {};
    return captureOutput([&] { vterm_mouse_button(m_vt, button, pressed, mod); });
}

QByteArray TerminalEngine::encodeFocus(bool focused) {
    return captureOutput([&] {
        if (focused)
            vterm_state_focus_in(m_state);
        else
            vterm_state_focus_out(m_state);
    });
}

// ---- text ----

namespace {

// The engine's lines as the text functions read them.
class EngineLines final : public TerminalLines {
public:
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
