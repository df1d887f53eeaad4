#pragma once

#include "CobaltineKit/Terminal/ProgramStatusRecord.h"
#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Terminal/TerminalClusters.h"
#include "support/legacy/LibvtermEscapeGuard.h"
#include "CobaltineKit/Terminal/TerminalOutputSink.h"
#include "CobaltineKit/Terminal/TerminalScrollback.h"
#include "CobaltineKit/Terminal/TerminalText.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <vterm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cobaltine {

// The terminal engine as it was before it had a parser of its own, kept for the benchmarks' comparison
// only: libvterm's state layer (parser, modes, cursor, pen, scroll regions, key and mouse encoding)
// with a screen model behind its callbacks. Lives
// on the main thread; bytes arrive through `outputSink()` from any thread and are parsed in
// bounded slices per event-loop turn.
//
// Screen rows are addressed through a row map, so scrolling a full-width region moves row
// indices, never cells. Report signals are emitted while parsing: connect with a queued
// connection to call back into the engine's feeding or size from a handler.
class LibvtermEngine : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t sliceBytes = 64 * 1024;
    static constexpr int sliceMilliseconds = 4;

    LibvtermEngine(int rows, int cols, int scrollbackLines, QObject* parent = nullptr);
    ~LibvtermEngine() override;

    // The thread-safe sink the host feeds; outlives the engine when someone still holds it.
    std::shared_ptr<TerminalOutputSink> outputSink() const { return m_sink; }
    // Parses everything queued now (tests, and a view that must be current before painting).
    void processPending();
    // Parses bytes directly (main thread), bypassing the sink.
    void write(const char* data, std::size_t length);
    void write(const QByteArray& bytes) { write(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

    // Grid.
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    void resize(int rows, int cols);
    const TerminalCell* rowCells(int row) const;  // screen row 0 … rows-1, `cols()` cells
    TerminalCell cellAt(int row, int col) const;
    bool isRowWrapped(int row) const;  // the row continues the one above it
    // Code points of a cell (resolves multi-code-point characters).
    std::u32string cellText(const TerminalCell& cell) const { return m_clusters.text(cell); }

    // Scrollback, oldest first.
    int scrollbackCount() const { return static_cast<int>(m_scrollback.size()); }
    int scrollbackLimit() const { return m_scrollback.limit(); }
    // Lines ever pushed into the scrollback; lets a view keep anchors steady as lines arrive.
    quint64 linesScrolledOff() const { return m_scrollback.pushedCount(); }
    // Cells of any line (scrollback: line < 0), padded with blanks to `cols()`.
    std::vector<TerminalCell> lineCells(int line) const;
    bool isLineWrapped(int line) const;
    std::size_t scrollbackMemoryBytes() const { return m_scrollback.memoryBytes(); }

    // Damage, per screen row, since the last take.
    bool hasDamage() const { return m_anyDamage; }
    std::vector<int> takeDamagedRows();

    // Cursor and modes.
    TerminalPoint cursor() const { return m_cursor; }
    bool cursorVisible() const { return m_cursorVisible; }
    bool cursorBlink() const { return m_cursorBlink; }
    TerminalCursorShape cursorShape() const { return m_cursorShape; }
    bool isAltScreen() const { return m_altActive; }
    bool isReverseVideo() const { return m_reverseVideo; }
    int mouseMode() const { return m_mouseMode; }  // VTERM_PROP_MOUSE_*
    QString title() const { return m_title; }
    // Enhanced keyboard reporting is not offered, so no program can switch it on.
    bool enhancedKeyboardReporting() const { return false; }

    // Look.
    void setPalette(const TerminalColors& palette);
    const TerminalColors& palette() const { return m_palette; }
    TerminalRgb resolve(TerminalColor color, bool foreground) const;
    // Sets the cursor style the program sees as default (programs may change it).
    void setCursorStyle(TerminalCursorShape shape, bool blink);

    // Links (OSC 8).
    QString linkUri(uint16_t link) const;

    // Program status (OSC 7501).
    const QList<ProgramStatusRecord>& programStatuses() const { return m_statuses.records(); }

    // Keyboard and mouse encoding: the bytes to send to the program.
    QByteArray encodeKey(VTermKey key, VTermModifier mod);
    QByteArray encodeChar(uint32_t codePoint, VTermModifier mod);
    QByteArray encodePaste(const QByteArray& text);
    QByteArray encodeMouseMove(int row, int col, VTermModifier mod);
    QByteArray encodeMouseButton(int button, bool pressed, VTermModifier mod);
    QByteArray encodeFocus(bool focused);

    // Text.
    // Cells from `start` to `end` inclusive (in reading order); wide characters once; a wrapped
    // line joins the next without a line break; trailing blanks of each line dropped.
    QString textInRange(TerminalPoint start, TerminalPoint end) const;
    QString screenText() const;
    // Matches over scrollback and screen, oldest first; a match may run across wrapped rows.
    QList<TerminalMatch> search(const QString& needle, bool caseInsensitive) const;

Q_SIGNALS:
    void damaged();                       // once per parsed slice that changed something
    void reply(const QByteArray& bytes);  // answers to the program, in order
    void titleChanged(const QString& title);
    void bell();
    // Every OSC sequence with a numeric code, payload after "code;".
    void oscSequence(int code, const QByteArray& payload);
    void programStatusesChanged(const QList<ProgramStatusRecord>& records);

private:
    struct Buffer {
        std::vector<TerminalCell> cells;  // physical rows
        std::vector<int> rowMap;          // screen row -> physical row
        std::vector<uint8_t> wrapped;     // per physical row
    };
    class GuardSink;
    friend class GuardSink;

    // libvterm callbacks.
    static int onPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user);
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void* user);
    static int onScrollRect(VTermRect rect, int downward, int rightward, void* user);
    static int onMoveRect(VTermRect dest, VTermRect src, void* user);
    static int onErase(VTermRect rect, int selective, void* user);
    static int onInitPen(void* user);
    static int onSetPenAttr(VTermAttr attr, VTermValue* val, void* user);
    static int onSetTermProp(VTermProp prop, VTermValue* val, void* user);
    static int onBell(void* user);
    static int onResize(int rows, int cols, VTermPos* delta, void* user);
    static int onSetLineInfo(int row, const VTermLineInfo* newinfo, const VTermLineInfo* oldinfo, void* user);
    static void onOutput(const char* s, size_t len, void* user);

    void drainSlice();
    void handleOsc(const QByteArray& payload, bool bel);
    void handlePrivateCsi(char finalByte, const QByteArray& params);
    void keepCursorInGrid();
    void answerColorQuery(int code, const QByteArray& spec, bool bel);
    void sendColorScheme();
    void applyPaletteToState();

    TerminalCell* row(int screenRow) {
        return &m_buf->cells[static_cast<std::size_t>(m_buf->rowMap[screenRow]) * m_cols];
    }
    const TerminalCell* row(int screenRow) const {
        return &m_buf->cells[static_cast<std::size_t>(m_buf->rowMap[screenRow]) * m_cols];
    }
    TerminalCell* rowOf(Buffer& buffer, int screenRow) const;
    TerminalCell blankCell() const;
    void combineWithLastGlyph(const uint32_t* marks, VTermPos pos);
    std::size_t joinLeadingMarks(const char* data, std::size_t length);
    void takePendingWrap(int row);
    void clearCells(TerminalCell* first, int count, bool selective);
    void fixWideAt(TerminalCell* cells, int col);
    void repairWide(TerminalCell* cells, int col);
    void damageRow(int row) {
        m_damage[static_cast<std::size_t>(row)] = 1;
        m_anyDamage = true;
        m_sliceChanged = true;
    }
    void damageRows(int first, int last);
    void pushMainTopRows(int count);
    void resizeBuffer(Buffer& buffer, int newRows, int newCols, int topShift);
    void makeBuffer(Buffer& buffer, int rows, int cols) const;
    QByteArray captureOutput(const std::function<void()>& action);

    VTerm* m_vt = nullptr;
    VTermState* m_state = nullptr;
    LibvtermEscapeGuard m_guard;
    std::unique_ptr<GuardSink> m_guardSink;
    std::shared_ptr<TerminalOutputSink> m_sink;

    int m_rows;
    int m_cols;
    Buffer m_main;
    Buffer m_alt;
    Buffer* m_buf = &m_main;
    bool m_altActive = false;
    std::vector<uint8_t> m_damage;
    bool m_anyDamage = false;
    bool m_sliceChanged = false;

    TerminalClusters m_clusters;
    TerminalScrollback m_scrollback;

    TerminalCell m_pen;  // its link is the current OSC 8 link
    TerminalPoint m_cursor;
    int m_pendingWrapRow = -1;  // physical row whose last column was just written
    static constexpr int glyphInScrollback = -2;
    int m_lastGlyphRow = -1;  // physical row and column of the last character written
    int m_lastGlyphCol = -1;
    VTermPos m_zeroWidthPos{-1, -1};  // where libvterm last put combining marks on their own
    std::u32string m_zeroWidthBase;   // the character they joined, as it was before them
    bool m_cursorVisible = true;
    bool m_cursorBlink = true;
    TerminalCursorShape m_cursorShape = TerminalCursorShape::block;
    bool m_reverseVideo = false;
    int m_mouseMode = 0;
    QString m_title;

    TerminalColors m_palette;
    std::array<TerminalRgb, 256> m_colorTable{};
    bool m_colorSchemeReports = false;  // DEC mode 2031
    bool m_leftRightMargins = false;    // DEC mode 69, as libvterm holds it

    std::vector<QString> m_links;  // index + 1 = link id
    std::unordered_map<std::string, uint16_t> m_linkIndex;

    ProgramStatusRecords m_statuses;

    QByteArray* m_capture = nullptr;
};

}  // namespace cobaltine
