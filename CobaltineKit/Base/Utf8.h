#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 by hand, where Qt's codecs do not fit: bytes that arrive in pieces (terminal output, the
// output watcher's stream) and the compact text of the terminal's scrollback. Pure functions, any
// thread; inline, as the terminal calls them for every character it reads.
namespace cobaltine::Utf8 {

// U+FFFD, what ill-formed bytes become.
inline constexpr char replacement[] = "\xEF\xBF\xBD";

// Whether a byte continues a character (10xxxxxx).
constexpr bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Bytes of the character that starts with `lead`, from its high bits alone (2 to 4 for a lead
// byte, 1 for anything else); the bytes themselves are not checked.
constexpr int leadLength(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// Appends the bytes of a code point (up to U+10FFFF).
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes the character at `pos` (which must be inside `text`) and moves `pos` past it. For text
// this program encoded itself: the bytes are not checked, but a cut character never reads past the end.
inline char32_t decode(std::string_view text, std::size_t& pos) {
    const auto c = static_cast<unsigned char>(text[pos++]);
    int extra = leadLength(static_cast<char>(c)) - 1;
    char32_t cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
    while (extra-- > 0 && pos < text.size()) cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    return cp;
}

// The well-formed character at `p` (no overlong forms, surrogates or values past U+10FFFF): its
// length, 1 to 4; 0 when the bytes up to `end` are a well-formed start still missing bytes; -n when
// its first n bytes are ill-formed (the maximal subpart, which stands for one U+FFFD).
inline int sequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    int need;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        if (p + i >= end) return 0;
        const unsigned char b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return -i;
    }
    return need + 1;
}

// The bytes at the end of `text` that start a character whose continuation bytes have not all come,
// judged by its lead byte alone; 0 when the text ends on a character boundary.
inline qsizetype unfinishedTail(QByteArrayView text) {
    const qsizetype n = text.size();
    qsizetype continuation = 0;
    while (continuation < 3 && continuation < n && isContinuation(text[n - 1 - continuation])) ++continuation;
    if (continuation == n) return 0;
    const int length = leadLength(text[n - 1 - continuation]);
    return length > 1 && continuation < length - 1 ? continuation + 1 : 0;
}

}  // namespace cobaltine::Utf8
