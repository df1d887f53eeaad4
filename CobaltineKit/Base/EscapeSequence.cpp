/*
 * Finds where an escape sequence ends, with one template serving both bytes and UTF-16 text. The
 * caller passes the index of the escape character; a default-built result means the text stops
 * before the sequence does.
 */
#include "CobaltineKit/Base/EscapeSequence.h"

namespace cobaltine {

namespace {

constexpr char16_t kEsc = 0x1B;
constexpr char16_t kBel = 0x07;

char16_t unit(QByteArrayView text, qsizetype i) { return static_cast<unsigned char>(text[i]); }
char16_t unit(QStringView text, qsizetype i) { return text[i].unicode(); }

// The range test comes before the narrowing cast; without it U+015D would be cut to 0x5D and match
// "]".
bool isOneOf(char16_t c, std::string_view set) { return c < 0x80 && set.find(static_cast<char>(c)) != set.npos; }

template <class View>
EscapeSequence find(View text, qsizetype at, const EscapeSequence::Rules& rules) {
    const qsizetype n = text.size();
    if (at + 1 >= n) return {};
    const char16_t next = unit(text, at + 1);
    if (next == u'[') {
        for (qsizetype j = at + 2; j < n; ++j) {
            const char16_t c = unit(text, j);
            // The first unit in this range ends the sequence and is returned with it: ESC "[31m"
            // at 0 gives end 5 and "m".
            if (c >= 0x40 && c <= 0x7E) return {j + 1, c};
        }
        return {};
    }
    if (isOneOf(next, rules.strings)) {
        for (qsizetype j = at + 2; j < n; ++j) {
            const char16_t c = unit(text, j);
            if (c == kBel) return {j + 1, 0};
            if (c == kEsc && j + 1 < n && unit(text, j + 1) == u'\\') return {j + 2, 0};
        }
        return {};
    }
    if (isOneOf(next, rules.designators)) return at + 2 < n ? EscapeSequence{at + 3, 0} : EscapeSequence{};
    return {at + 2, 0};
}

}  // namespace

EscapeSequence EscapeSequence::starting(QByteArrayView text, qsizetype escape, const Rules& rules) {
    return find(text, escape, rules);
}

EscapeSequence EscapeSequence::starting(QStringView text, qsizetype escape, const Rules& rules) {
    return find(text, escape, rules);
}

}  // namespace cobaltine
