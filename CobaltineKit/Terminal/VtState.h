#pragma once

#include "CobaltineKit/Terminal/ProgramStatusRecord.h"
#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Terminal/TerminalModes.h"
#include "CobaltineKit/Terminal/TerminalScreen.h"
#include "CobaltineKit/Terminal/VtParser.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cobaltine {

// What a terminal does with what the parser reads: cursor, modes, pen, margins, tab stops,
// character sets and saved cursors, applied to a TerminalScreen, and the answers a terminal owes
// the program. Reports go to `Events`, in the order the output asked for them. Owned by the
// terminal engine, on its thread.
class VtState final : public VtParser::Handler {
public:
    // Reports while parsing; every one is optional.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void reply(const QByteArray& bytes) { (void)bytes; }
        virtual void bell() {}
        virtual void titleChanged(const QString& title) { (void)title; }
        // Every OSC sequence with a numeric code: the payload after "code;".
        virtual void oscSequence(int code, const QByteArray& payload) { (void)code, (void)payload; }
        virtual void programStatusesChanged() {}
    };

    enum class Charset : uint8_t { ascii, decGraphics, british };

    static constexpr int maxClusterCodePoints = 16;
    static constexpr std::size_t maxLinks = 65535;
    static constexpr std::size_t maxLinkBytes = 8192;

    VtState(TerminalScreen& screen, Events& events);

    // VtParser::Handler.
    void printAscii(const char* text, std::size_t length) override;
    void print(const char32_t* text, std::size_t length) override;
    void execute(char32_t control) override;
    void escape(const VtSequence& sequence) override;
    void csi(const VtSequence& sequence) override;
    void osc(std::string_view payload, bool bel) override;
    void dcs(const VtSequence& sequence, std::string_view payload) override;
    void textInterrupted() override { m_repeatable = std::exchange(m_lastChar, 0); }

    void resize(int rows, int cols);

    // The cursor: the cell the next character goes to, or the last column with a wrap pending.
    TerminalPoint cursor() const { return {m_row, m_col}; }
    bool wrapPending() const { return m_wrapPending; }
    bool cursorVisible() const { return m_cursorVisible; }
    TerminalCursorShape cursorShape() const { return m_cursorShape; }
    bool cursorBlink() const { return m_cursorBlink; }
    // The look's caret, which DECSCUSR 0 and a reset return to.
    void setDefaultCursorStyle(TerminalCursorShape shape, bool blink);

    const TerminalModes& modes() const { return m_modes; }
    bool isReverseVideo() const { return m_reverseVideo; }
    bool isAltScreen() const { return m_screen.isAltActive(); }
    // Synchronized output (mode 2026): whether a program holds its frame, and since when.
    bool isSynchronized() const { return m_synchronized; }
    std::chrono::steady_clock::time_point synchronizedSince() const { return m_synchronizedSince; }
    void endSynchronized() { m_synchronized = false; }
    const QString& title() const { return m_title; }
    const QString& iconName() const { return m_iconName; }
    const TerminalCell& pen() const { return m_pen; }

    // Colours.
    void setPalette(const TerminalColors& palette);
    const TerminalColors& palette() const { return m_palette; }
    TerminalRgb resolve(TerminalColor color, bool foreground) const;

    QString linkUri(uint16_t link) const;
    const QList<ProgramStatusRecord>& programStatuses() const { return m_statuses.records(); }

    // RIS: everything as a new terminal has it (the scrollback and the look stay).
    void fullReset();

private:
    struct SavedCursor {
        bool valid = false;
        int row = 0;
        int col = 0;
        bool wrapPending = false;
        bool origin = false;
        TerminalCell pen;
        std::array<Charset, 4> charsets{};
        int gl = 0;
    };

    // Text.
    void printCluster(char32_t ch, int width);
    std::size_t putInside(const char32_t* text, std::size_t length);
    void combine(char32_t mark, uint8_t properties);
    void wrapLine();
    char32_t translate(char32_t cp);
    bool plainAscii() const {
        return m_charsets[static_cast<std::size_t>(m_gl)] == Charset::ascii && m_singleShift < 0;
    }
    void writeAscii(const char* text, int count);

    // Cursor and scrolling.
    int leftEdge() const { return m_col >= m_left ? m_left : 0; }
    int rightEdge() const { return m_col <= m_right ? m_right + 1 : m_screen.cols(); }  // exclusive
    bool fullWidthMargins() const { return m_left == 0 && m_right == m_screen.cols() - 1; }
    bool insideMargins() const { return m_col >= m_left && m_col <= m_right; }
    void moveTo(int row, int col);
    void moveToAddressed(int row, int col);  // origin mode applied
    void lineFeed();
    void reverseIndex();
    void carriageReturn();
    void scrollRegionUp(int top, int count);
    void scrollRegionDown(int top, int count);
    void tabForward(int count);
    void tabBackward(int count);
    void resetTabs(int from);
    TerminalCell blank() const;
    void clampCursor();

    // Sequences.
    void escapeCharset(const VtSequence& sequence);
    void csiCursor(const VtSequence& sequence, const VtParams& p);
    bool csiEdit(const VtSequence& sequence, const VtParams& p);
    void eraseDisplay(int mode, bool selective);
    void eraseLine(int mode, bool selective);
    void setMargins(const VtParams& p);
    void setLeftRightMargins(const VtParams& p);
    void setModes(const VtParams& p, bool priv, bool on);
    void setDecMode(int mode, bool on);
    void reportMode(int mode, bool priv);
    void switchScreen(bool alt, bool clear);
    void saveCursor();
    void restoreCursor();
    void softReset();
    void alignmentPattern();
    void columnMode();

    // Reports.
    void sgr(const VtParams& p);
    int sgrColor(const VtParams& p, int index, TerminalColor& color);
    void deviceStatus(const VtSequence& sequence, const VtParams& p);
    void deviceAttributes(const VtSequence& sequence);
    void statusString(std::string_view request);
    QByteArray sgrString() const;
    void setCursorStyle(int style);
    void answerColor(int code, int index, bool bel);
    void setLink(std::string_view params);
    void sendColorScheme();

    TerminalScreen& m_screen;
    Events& m_events;
    TerminalModes m_modes;

    int m_row = 0;
    int m_col = 0;
    bool m_wrapPending = false;
    TerminalCell m_pen;  // its link is the current OSC 8 link
    int m_top = 0;       // scroll margins, inclusive
    int m_bottom = 0;
    int m_left = 0;
    int m_right = 0;

    bool m_autowrap = true;
    bool m_origin = false;
    bool m_insert = false;
    bool m_leftRightMode = false;  // DECLRMM
    bool m_cursorVisible = true;
    bool m_reverseVideo = false;
    bool m_colorSchemeReports = false;  // 2031
    bool m_synchronized = false;        // 2026
    std::chrono::steady_clock::time_point m_synchronizedSince;
    TerminalCursorShape m_cursorShape = TerminalCursorShape::block;
    bool m_cursorBlink = true;
    TerminalCursorShape m_defaultShape = TerminalCursorShape::block;
    bool m_defaultBlink = true;

    std::array<Charset, 4> m_charsets{};
    int m_gl = 0;
    int m_singleShift = -1;
    std::array<SavedCursor, 2> m_saved;  // main screen, alternate screen
    std::vector<uint8_t> m_tabs;

    char32_t m_lastChar = 0;  // the character printed last, while nothing else came after it; 0 when none
    char32_t m_repeatable = 0;  // what REP repeats: the character right before the control that began last
    int m_lastWidth = 1;

    QString m_title;
    QString m_iconName;
    TerminalColors m_palette;
    std::array<TerminalRgb, 256> m_colorTable{};
    std::vector<QString> m_links;  // index + 1 = link id
    std::unordered_map<std::string, uint16_t> m_linkIndex;
    ProgramStatusRecords m_statuses;
};

}  // namespace cobaltine
