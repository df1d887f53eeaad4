#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <string>

namespace cobaltine {

// Sits in front of libvterm's parser. Pseudo-terminal reads split escape sequences anywhere, and
// libvterm 0.1.4 mangles a string sequence (OSC, DCS) that arrives in pieces, so the guard holds
// such strings until their terminator and hands them on whole; a string longer than the bound is
// dropped whole. Of DCS strings only the status requests libvterm answers go on. OSC strings never reach libvterm: they go to the sink as events. APC, PM and SOS
// strings are swallowed (libvterm would print their payload). Text reaches libvterm as well-formed
// UTF-8 in whole characters: an unfinished character at the end of a chunk is held back, and
// ill-formed bytes become U+FFFD.
class LibvtermEscapeGuard {
public:
    static constexpr std::size_t maxStringBytes = 64 * 1024;

    class Sink {
    public:
        virtual ~Sink() = default;
        // Bytes for libvterm, in order.
        virtual void forward(const char* data, std::size_t length) = 0;
        // A whole OSC string (without ESC ] and terminator); `bel` when it ended with BEL.
        virtual void osc(const QByteArray& payload, bool bel) = 0;
        // A CSI sequence with the "?" leader and final byte h, l or n, after it was forwarded.
        // `params` holds the bytes between "?" and the final byte.
        virtual void privateCsi(char finalByte, const QByteArray& params) = 0;
        // CSI n b (repeat the last character n times), which libvterm never sees.
        virtual void repeat(int count) = 0;
        // ESC 8 or CSI u (restore the saved cursor), or ESC # and a final byte (a line's width), was
        // forwarded, and nothing after it yet: the cursor may now lie outside the grid.
        virtual void cursorRestored() = 0;
    };

    void feed(const char* data, std::size_t length, Sink& sink);

    // Bytes held back waiting for the rest of a sequence.
    std::size_t heldBytes() const;

private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi, CsiDiscard, Osc, Dcs, IgnoredString, StringEscape };
    enum class CsiPhase { leader, arguments, intermediates };
    static constexpr int maxCsiSeparators = 15;  // libvterm holds 16 arguments
    static constexpr int maxCsiDigits = 9;

    void feedChunk(const char* data, std::size_t length, Sink& sink);
    void beginString(State kind, Sink& sink);
    void beginCsi();
    bool csiByte(char c);
    void endString(bool bel, Sink& sink);

    State m_state = State::Ground;
    State m_stringKind = State::Osc;
    // libvterm has seen part of a CSI or escape sequence that an ESC cut off.
    bool m_midSequence = false;
    bool m_overflow = false;
    QByteArray m_string;
    std::array<char, 64> m_csi{};  // the CSI's bytes after ESC [ so far
    int m_csiLength = 0;
    bool m_csiTracked = true;
    CsiPhase m_csiPhase = CsiPhase::leader;
    char m_csiLeader = 0;  // the first leader byte ("?", ">", …), or 0
    bool m_csiIntermediates = false;
    bool m_lineWidthEscape = false;  // the escape sequence began with ESC #
    int m_csiSeparators = 0;
    int m_csiDigits = 0;
    std::string m_utf8Carry;
};

}  // namespace cobaltine
