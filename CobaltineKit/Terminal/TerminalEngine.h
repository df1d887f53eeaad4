#pragma once

#include "CobaltineKit/Terminal/ProgramStatusRecord.h"
#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Terminal/TerminalModes.h"
#include "CobaltineKit/Terminal/TerminalOutputSink.h"
#include "CobaltineKit/Terminal/TerminalScreen.h"
#include "CobaltineKit/Terminal/TerminalText.h"
#include "CobaltineKit/Terminal/VtInput.h"
#include "CobaltineKit/Terminal/VtParser.h"
#include "CobaltineKit/Terminal/VtState.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cobaltine {

// The non-visual half of a terminal-emulator view: the parser, the state machine and the screen
// (cells, scrollback, damage) wired together, with the key, mouse, paste and focus encoder. Lives
// on the main thread; bytes arrive through `outputSink()` from any thread and are parsed in
// bounded slices per event-loop turn, all engines of a thread together within a share of each frame.
//
// Report signals are emitted while parsing: connect with a queued connection to call back into
// the engine's feeding or size from a handler.
class TerminalEngine : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t sliceBytes = 64 * 1024;
    static constexpr int sliceMilliseconds = 4;
    // All engines of a thread together parse at most `parseBudgetMilliseconds` of every
    // `parseIntervalMilliseconds`: fifty floods wait for the next interval rather than hold a frame.
    static constexpr int parseIntervalMilliseconds = 16;
    static constexpr int parseBudgetMilliseconds = 10;
    // Other work of the frame on this thread (drawing the terminals' pictures) counts against the interval's
    // parse budget: parsing and drawing that land in one frame together stay within it.
    static void chargeFrameWork(qint64 nanoseconds);
    // How long a program may hold its frame (synchronized output) before it is shown anyway.
    static constexpr int synchronizedLimitMilliseconds = 150;

    TerminalEngine(int rows, int cols, int scrollbackLines, QObject* parent = nullptr);
    ~TerminalEngine() override;

    // The thread-safe sink the host feeds; outlives the engine when someone still holds it.
    std::shared_ptr<TerminalOutputSink> outputSink() const { return m_sink; }
    // Parses everything queued now (tests, and a view that must be current before painting).
    void processPending();
    // Parses bytes directly (main thread), bypassing the sink.
    void write(const char* data, std::size_t length);
    void write(const QByteArray& bytes) { write(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

    // Grid.
    int rows() const { return m_screen.rows(); }
    int cols() const { return m_screen.cols(); }
    void resize(int rows, int cols);
    const TerminalCell* rowCells(int row) const;  // screen row 0 … rows-1, `cols()` cells
    TerminalCell cellAt(int row, int col) const;
    bool isRowWrapped(int row) const;  // the row continues the one above it
    // Code points of a cell (resolves multi-code-point characters).
    std::u32string cellText(const TerminalCell& cell) const { return m_screen.clusters().text(cell); }

    // Scrollback, oldest first.
    int scrollbackCount() const { return static_cast<int>(m_screen.scrollback().size()); }
    int scrollbackLimit() const { return m_screen.scrollback().limit(); }
    // Lines ever pushed into the scrollback; lets a view keep anchors steady as lines arrive.
    quint64 linesScrolledOff() const { return m_screen.scrollback().pushedCount(); }
    // Cells of any line (scrollback: line < 0), padded with blanks to `cols()`.
    std::vector<TerminalCell> lineCells(int line) const;
    bool isLineWrapped(int line) const;
    std::size_t scrollbackMemoryBytes() const { return m_screen.scrollback().memoryBytes(); }

    // Damage, per screen row, since the last take. A frame the program holds (synchronized output)
    // shows no damage until it ends or its time is up.
    bool hasDamage() const { return !holdsFrame() && m_screen.hasDamage(); }
    std::vector<int> takeDamagedRows();

    // Cursor and modes.
    TerminalPoint cursor() const { return m_state.cursor(); }
    bool cursorVisible() const { return m_state.cursorVisible(); }
    bool cursorBlink() const { return m_state.cursorBlink(); }
    TerminalCursorShape cursorShape() const { return m_state.cursorShape(); }
    bool isAltScreen() const { return m_state.isAltScreen(); }
    bool isReverseVideo() const { return m_state.isReverseVideo(); }
    TerminalMouseTracking mouseTracking() const { return m_state.modes().mouseTracking; }
    const TerminalModes& modes() const { return m_state.modes(); }
    QString title() const { return m_state.title(); }
    // Enhanced keyboard reporting is not offered, so no program can switch it on.
    bool enhancedKeyboardReporting() const { return false; }

    // Look.
    void setPalette(const TerminalColors& palette);
    const TerminalColors& palette() const { return m_state.palette(); }
    TerminalRgb resolve(TerminalColor color, bool foreground) const { return m_state.resolve(color, foreground); }
    // Sets the cursor style the program sees as default (programs may change it).
    void setCursorStyle(TerminalCursorShape shape, bool blink);

    // Links (OSC 8).
    QString linkUri(uint16_t link) const { return m_state.linkUri(link); }

    // Program status (OSC 7501).
    const QList<ProgramStatusRecord>& programStatuses() const { return m_state.programStatuses(); }

    // Keyboard and mouse encoding: the bytes to send to the program.
    QByteArray encodeKey(TerminalKey key, TerminalModifiers modifiers) const { return m_input.key(key, modifiers); }
    QByteArray encodeFunctionKey(int number, TerminalModifiers modifiers) const {
        return m_input.functionKey(number, modifiers);
    }
    // A typed character (Shift already applied).
    QByteArray encodeChar(char32_t codePoint, TerminalModifiers modifiers) const {
        return m_input.character(codePoint, modifiers);
    }
    QByteArray encodePaste(const QByteArray& text) const { return m_input.paste(text); }
    // A mouse event at a cell of the screen; nothing when the program did not ask for it.
    QByteArray encodeMouse(TerminalMouseAction action, TerminalMouseButton button, int row, int col,
                           TerminalModifiers modifiers);
    QByteArray encodeFocus(bool focused) const { return m_input.focus(focused); }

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
    // The program switched bracketed paste (DEC mode 2004) on or off; once per parsed slice that changed it.
    void bracketedPasteChanged(bool on);

private:
    class Reports;  // VtState's events, as this engine's signals
    friend class Reports;

    void drainSlice();
    void afterChange();
    bool holdsFrame() const;
    void releaseFrame();

    std::shared_ptr<TerminalOutputSink> m_sink;
    std::unique_ptr<Reports> m_reports;
    TerminalScreen m_screen;
    VtState m_state;
    VtParser m_parser;
    VtInput m_input;
    QTimer m_frameTimer;  // ends a held frame that a program never ends
    QTimer m_drainTimer;  // the next parse interval, once this one's budget is spent

    bool m_reportedBracketedPaste = false;
    // Where the cursor was drawn last, so that a move repaints both rows.
    TerminalPoint m_shownCursor;
    bool m_shownCursorVisible = true;
    TerminalCursorShape m_shownShape = TerminalCursorShape::block;
    bool m_shownBlink = true;
};

}  // namespace cobaltine
