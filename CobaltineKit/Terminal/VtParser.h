#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cobaltine {

// The parameters of a control sequence: up to `maxValues` numbers, each saturating at `maxValue`,
// where a ':' joins a sub-parameter to the parameter before it. An omitted number reads as 0.
struct VtParams {
    static constexpr int maxValues = 32;
    static constexpr int maxValue = 65535;

    int count = 0;  // parameters (sub-parameters not counted)
    int valueCount = 0;
    int32_t values[maxValues];
    uint8_t starts[maxValues];   // index in `values` of each parameter's first number
    uint8_t lengths[maxValues];  // numbers of each parameter, its sub-parameters included

    // Parameter `index` (its first number), or `fallback` when absent or 0.
    int at(int index, int fallback) const {
        if (index >= count) return fallback;
        const int v = values[starts[index]];
        return v == 0 ? fallback : v;
    }
    // Parameter `index` as written (0 when absent).
    int raw(int index) const { return index < count ? values[starts[index]] : 0; }
    int subCount(int index) const { return index < count ? lengths[index] - 1 : 0; }
    // Sub-parameter `sub` (1 = the first after ':') of parameter `index`.
    int sub(int index, int sub) const { return sub <= subCount(index) ? values[starts[index] + sub] : 0; }
};

// One escape, control or device-control sequence, as the parser hands it on.
struct VtSequence {
    char leader = 0;  // private marker '<', '=', '>' or '?', else 0
    char intermediates[2] = {0, 0};
    char finalByte = 0;
    VtParams params;

    // The intermediates as text, for matching ("", "$", " ", "!" …).
    std::string_view intermediate() const {
        return {intermediates, static_cast<std::size_t>(intermediates[1] ? 2 : intermediates[0] ? 1 : 0)};
    }
};

// The DEC/ANSI parser state machine: turns a byte stream, split anywhere, into printable runs,
// controls and sequences for a `Handler`. UTF-8 is decoded here (every ill-formed sequence is one
// U+FFFD); C1 controls are taken in their 7-bit forms and as decoded code points; CAN and SUB
// abort a sequence; DEL is ignored; strings (OSC, DCS) are capped at `maxStringBytes` and dropped
// whole past it; SOS, PM and APC strings are swallowed. Owned by the terminal engine, on its thread.
class VtParser {
public:
    static constexpr std::size_t maxStringBytes = 64 * 1024;

    class Handler {
    public:
        virtual ~Handler() = default;
        // A run of printable ASCII (0x20 … 0x7E), in one call however long.
        virtual void printAscii(const char* text, std::size_t length) = 0;
        // Decoded printable characters (ASCII among them), never a control.
        virtual void print(const char32_t* text, std::size_t length) = 0;
        // A C0 control (but ESC, CAN, SUB, DEL) or a C1 control without a string of its own.
        virtual void execute(char32_t control) = 0;
        virtual void escape(const VtSequence& sequence) = 0;
        virtual void csi(const VtSequence& sequence) = 0;
        // An OSC string without its introducer and terminator; `bel` when BEL ended it.
        virtual void osc(std::string_view payload, bool bel) = 0;
        virtual void dcs(const VtSequence& sequence, std::string_view payload) = 0;
        // Something other than text began (a control, or the introducer of a sequence or string, also
        // one dropped later); NUL and DEL, which a terminal ignores, do not count.
        virtual void textInterrupted() {}
    };

    explicit VtParser(Handler& handler) : m_handler(handler) {}

    void feed(const char* data, std::size_t length);
    // Back to the ground state, forgetting any unfinished sequence or character.
    void reset();
    bool isGround() const { return m_state == State::ground && m_utf8Length == 0; }

private:
    enum class State : uint8_t {
        ground,
        escape,
        escapeIntermediate,
        csiEntry,
        csiParam,
        csiIntermediate,
        csiIgnore,
        dcsEntry,
        dcsParam,
        dcsIntermediate,
        dcsPassthrough,
        dcsIgnore,
        oscString,
        ignoredString,  // SOS, PM, APC
        stringEscape,   // ESC inside a string: ST or the start of a new sequence
    };

    const unsigned char* groundText(const unsigned char* p, const unsigned char* end);
    const unsigned char* decodeText(const unsigned char* p, const unsigned char* end);
    const unsigned char* finishCharacter(const unsigned char* p, const unsigned char* end);
    const unsigned char* stringBytes(const unsigned char* p, const unsigned char* end);
    void step(unsigned char c);
    void stepString(unsigned char c);
    void c1(char32_t control);
    void clearSequence();
    void beginString(State kind);
    void endString(bool bel);
    void paramByte(unsigned char c);
    const unsigned char* csiParams(const unsigned char* p, const unsigned char* end);
    void finishParams();
    void collect(unsigned char c);
    std::size_t flushText(const char32_t* buffer, std::size_t count);

    Handler& m_handler;
    State m_state = State::ground;
    State m_stringKind = State::ground;
    VtSequence m_seq;
    int32_t m_current = 0;      // the number being read
    bool m_haveNumber = false;  // a digit or separator was seen in the current parameter list
    bool m_subNext = false;     // the next number follows ':'
    bool m_tooMany = false;     // values beyond `maxValues` are dropped
    int m_intermediateCount = 0;
    std::string m_string;
    bool m_stringOverflow = false;
    unsigned char m_utf8[4] = {};
    int m_utf8Length = 0;
    int m_utf8Need = 0;
};

}  // namespace cobaltine
