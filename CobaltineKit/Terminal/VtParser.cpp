#include "CobaltineKit/Terminal/VtParser.h"

#include "CobaltineKit/Base/Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cobaltine {

namespace {

constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
constexpr std::size_t kTextBuffer = 512;
constexpr std::size_t kKeptStringCapacity = 4096;

bool isExecuted(unsigned char c) { return c < 0x20 && c != kCan && c != kSub && c != kEsc; }

// The first byte at or after `p` that is not printable ASCII (a control, DEL or a byte of UTF-8).
const unsigned char* skipPrintable(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: bytes from 0x80 up are negative, so one comparison finds them with the controls.
        const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p >= 0x20 && *p < kDel) ++p;
    return p;
}

// The well-formed character at `p` into `cp`: its length; 0 when cut off at `end`; -n for n bytes
// that stand for one U+FFFD.
int decodeOne(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const int length = Utf8::sequenceLength(p, end);
    if (length <= 0) return length;
    const unsigned char c = p[0];
    switch (length) {
    case 1: cp = c; break;
    case 2: cp = (static_cast<char32_t>(c & 0x1F) << 6) | (p[1] & 0x3F); break;
    case 3:
        cp = (static_cast<char32_t>(c & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        break;
    default:
        cp = (static_cast<char32_t>(c & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
             (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    return length;
}

// Well-formed printable characters of one to four bytes decoded without a branch on their length:
// text that mixes scripts changes length at every word, where such a branch mispredicts. The length
// comes from a table of first bytes (0 for controls, DEL, continuation bytes and F8 … FF), the bits
// from one word of four bytes; ill-formed bytes and C1 controls are left to the general decoder.
struct Utf8Shape {
    std::uint32_t leadMask;
    std::uint32_t continuationMask;  // over the four bytes read little-endian
    std::uint32_t continuationBits;
    char32_t minimum;  // below it the form is overlong (or, for two bytes and up, a C1 control)
    std::uint32_t span;  // values from `minimum` on that are allowed: up to U+10FFFF
    int shift;
};
constexpr Utf8Shape kShapes[5] = {
    {0, 0, 1, 0, 0, 0},  // the continuation test never passes
    {0x7F, 0, 0, 0, 0x80, 18},
    {0x1F, 0x0000C000, 0x00008000, 0xA0, 0x110000 - 0xA0, 12},
    {0x0F, 0x00C0C000, 0x00808000, 0x800, 0x110000 - 0x800, 6},
    {0x07, 0xC0C0C000, 0x80808000, 0x10000, 0x110000 - 0x10000, 0},
};
constexpr std::array<std::uint8_t, 256> kLengths = [] {
    std::array<std::uint8_t, 256> lengths{};
    for (int c = 0x20; c < 0x7F; ++c) lengths[c] = 1;
    for (int c = 0xC0; c < 0xE0; ++c) lengths[c] = 2;
    for (int c = 0xE0; c < 0xF0; ++c) lengths[c] = 3;
    for (int c = 0xF0; c < 0xF8; ++c) lengths[c] = 4;
    return lengths;
}();

// The printable character at `p`, which has four readable bytes: its length, or 0.
inline int decodeFast(const unsigned char* p, char32_t& cp) {
    const std::uint32_t word = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    const int length = kLengths[p[0]];
    const Utf8Shape& shape = kShapes[length];
    const std::uint32_t full = ((p[0] & shape.leadMask) << 18) | ((word << 4) & 0x3F000) | ((word >> 10) & 0xFC0) |
                               ((word >> 24) & 0x3F);
    cp = full >> shape.shift;
    const bool ok = ((word & shape.continuationMask) == shape.continuationBits) & (cp - shape.minimum < shape.span) &
                    (cp - 0xD800 >= 0x800);
    return ok ? length : 0;
}

}  // namespace

void VtParser::reset() {
    m_state = State::ground;
    m_utf8Length = 0;
    clearSequence();
    m_string.clear();
    m_stringOverflow = false;
}

void VtParser::feed(const char* data, std::size_t length) {
    auto p = reinterpret_cast<const unsigned char*>(data);
    const auto end = p + length;
    if (m_utf8Length > 0 && p < end) p = finishCharacter(p, end);
    while (p < end) {
        switch (m_state) {
        case State::ground: p = groundText(p, end); break;
        case State::oscString:
        case State::dcsPassthrough:
        case State::dcsIgnore:
        case State::ignoredString: p = stringBytes(p, end); break;
        case State::csiEntry:
        case State::csiParam:
            if (*p >= '0' && *p <= ';') {
                p = csiParams(p, end);
                break;
            }
            [[fallthrough]];
        default:
            if (*p >= 0x80) {
                // A byte of text inside a sequence abandons it (ending a string first) and is read as text.
                if (m_state == State::stringEscape) endString(false);
                m_state = State::ground;
                break;
            }
            step(*p++);
            break;
        }
    }
}

// ---- text ----

const unsigned char* VtParser::groundText(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char* run = p;
        p = skipPrintable(p, end);
        if (p > run) m_handler.printAscii(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            p = decodeText(p, end);
            if (m_state != State::ground) break;
            continue;
        }
        ++p;
        if (c != 0 && c != kDel) m_handler.textInterrupted();
        if (c == kEsc) {
            clearSequence();
            m_state = State::escape;
            break;
        }
        if (isExecuted(c)) m_handler.execute(c);
    }
    return p;
}

// Hands the decoded characters on; returns the new count, 0. The count is passed by value so that
// the decoding loop keeps it in a register.
std::size_t VtParser::flushText(const char32_t* buffer, std::size_t count) {
    if (count > 0) m_handler.print(buffer, count);
    return 0;
}

// Text with characters beyond ASCII, up to the next control; a long stretch of plain ASCII goes
// back to the bulk path. Where four bytes are left the branch-free decoder takes each character; the
// general one takes the rest.
const unsigned char* VtParser::decodeText(const unsigned char* p, const unsigned char* end) {
    char32_t buffer[kTextBuffer];
    std::size_t count = 0;
    int ascii = 0;
    while (p < end) {
        char32_t decoded;
        int fast;
        if (end - p >= 4 && (fast = decodeFast(p, decoded)) > 0) {
            ascii = (ascii + 1) & -static_cast<int>(fast == 1);  // not a branch: it would mispredict
            if (ascii >= 16) {
                count -= 15;
                p -= 15;
                break;
            }
            buffer[count++] = decoded;
            p += fast;
            if (count == kTextBuffer) {
                count = flushText(buffer, count);
                ascii = 0;
            }
            continue;
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == kDel) break;
            if (++ascii >= 16) {
                count -= 15;
                p -= 15;
                break;
            }
            buffer[count++] = c;
            ++p;
        } else {
            ascii = 0;
            char32_t cp = 0;
            const int length = decodeOne(p, end, cp);
            if (length == 0) {
                // Cut off at the end of this chunk: kept until the rest arrives.
                count = flushText(buffer, count);
                m_utf8Length = static_cast<int>(end - p);
                std::memcpy(m_utf8, p, static_cast<std::size_t>(m_utf8Length));
                return end;
            }
            if (length < 0) {
                buffer[count++] = U'\uFFFD';
                p += -length;
            } else if (cp < 0xA0) {
                count = flushText(buffer, count);
                p += length;
                c1(cp);
                if (m_state != State::ground) return p;
                continue;
            } else {
                buffer[count++] = cp;
                p += length;
            }
        }
        if (count == kTextBuffer) {
            count = flushText(buffer, count);
            ascii = 0;
        }
    }
    count = flushText(buffer, count);
    return p;
}

// The rest of a character whose first bytes came with the previous chunk.
const unsigned char* VtParser::finishCharacter(const unsigned char* p, const unsigned char* end) {
    unsigned char joined[4];
    std::memcpy(joined, m_utf8, static_cast<std::size_t>(m_utf8Length));
    const int fromNew = static_cast<int>(std::min<std::ptrdiff_t>(4 - m_utf8Length, end - p));
    std::memcpy(joined + m_utf8Length, p, static_cast<std::size_t>(fromNew));
    char32_t cp = 0;
    const int length = decodeOne(joined, joined + m_utf8Length + fromNew, cp);
    if (length == 0) {
        // Still not whole (the new bytes are all continuation bytes).
        std::memcpy(m_utf8 + m_utf8Length, p, static_cast<std::size_t>(fromNew));
        m_utf8Length += fromNew;
        return p + fromNew;
    }
    const int kept = m_utf8Length;
    m_utf8Length = 0;
    if (length < 0) {
        // One U+FFFD for the ill-formed start, which may take some of the new bytes with it.
        const char32_t replacement = U'\uFFFD';
        m_handler.print(&replacement, 1);
        return p + std::max(0, -length - kept);
    }
    if (cp < 0xA0)
        c1(cp);
    else
        m_handler.print(&cp, 1);
    return p + (length - kept);
}

// ---- sequences ----

void VtParser::clearSequence() {
    m_seq.leader = 0;
    m_seq.intermediates[0] = m_seq.intermediates[1] = 0;
    m_seq.finalByte = 0;
    m_seq.params.count = 0;
    m_seq.params.valueCount = 0;
    m_current = 0;
    m_haveNumber = false;
    m_subNext = false;
    m_tooMany = false;
    m_intermediateCount = 0;
}

// A C1 control that arrived as a decoded code point: the same as its 7-bit form.
void VtParser::c1(char32_t control) {
    m_handler.textInterrupted();
    clearSequence();
    switch (control) {
    case 0x90: m_state = State::dcsEntry; return;
    case 0x9B: m_state = State::csiEntry; return;
    case 0x9D: beginString(State::oscString); return;
    case 0x98:
    case 0x9E:
    case 0x9F: beginString(State::ignoredString); return;
    case 0x9C: return;  // ST with no string to end
    default: m_seq.finalByte = static_cast<char>(control - 0x40); m_handler.escape(m_seq);
    }
}

void VtParser::collect(unsigned char c) {
    if (m_intermediateCount < 2) m_seq.intermediates[m_intermediateCount] = static_cast<char>(c);
    ++m_intermediateCount;
}

void VtParser::paramByte(unsigned char c) {
    if (c >= '0' && c <= '9') {
        m_current = m_current * 10 + (c - '0');
        if (m_current > VtParams::maxValue) m_current = VtParams::maxValue;
        m_haveNumber = true;
        return;
    }
    // ';' ends a parameter, ':' a number inside one.
    const bool subAfter = c == ':';
    VtParams& params = m_seq.params;
    if (params.valueCount < VtParams::maxValues && !m_tooMany) {
        params.values[params.valueCount] = m_current;
        if (m_subNext && params.count > 0) {
            ++params.lengths[params.count - 1];
        } else {
            params.starts[params.count] = static_cast<uint8_t>(params.valueCount);
            params.lengths[params.count] = 1;
            ++params.count;
        }
        ++params.valueCount;
    } else {
        m_tooMany = true;
    }
    m_current = 0;
    m_subNext = subAfter;
    m_haveNumber = true;
}

// The numbers and separators of a control sequence, in one loop rather than a step per byte.
const unsigned char* VtParser::csiParams(const unsigned char* p, const unsigned char* end) {
    m_state = State::csiParam;
    while (p < end) {
        const unsigned char c = *p;
        if (c >= '0' && c <= '9') {
            m_current = std::min(m_current * 10 + (c - '0'), VtParams::maxValue);
            m_haveNumber = true;
        } else if (c == ';' || c == ':') {
            paramByte(c);
        } else {
            break;
        }
        ++p;
    }
    return p;
}

void VtParser::finishParams() {
    if (m_haveNumber) paramByte(';');
}

void VtParser::step(unsigned char c) {
    if (m_state == State::stringEscape) {
        stepString(c);
        return;
    }
    if (c < 0x20 && c != 0) m_handler.textInterrupted();
    if (c == kCan || c == kSub) {
        m_state = State::ground;
        return;
    }
    if (c == kEsc) {
        clearSequence();
        m_state = State::escape;
        return;
    }
    if (c == kDel || c == 0) return;
    if (c < 0x20) {
        if (m_state == State::dcsEntry || m_state == State::dcsParam || m_state == State::dcsIntermediate) return;
        m_handler.execute(c);
        return;
    }
    switch (m_state) {
    case State::escape:
        if (c >= 0x20 && c <= 0x2F) {
            collect(c);
            m_state = State::escapeIntermediate;
        } else if (c == '[') {
            m_state = State::csiEntry;
        } else if (c == ']') {
            beginString(State::oscString);
        } else if (c == 'P') {
            m_state = State::dcsEntry;
        } else if (c == 'X' || c == '^' || c == '_') {
            beginString(State::ignoredString);
        } else {
            m_seq.finalByte = static_cast<char>(c);
            m_state = State::ground;
            m_handler.escape(m_seq);
        }
        return;
    case State::escapeIntermediate:
        if (c <= 0x2F) {
            collect(c);
        } else {
            m_seq.finalByte = static_cast<char>(c);
            m_state = State::ground;
            if (m_intermediateCount <= 2) m_handler.escape(m_seq);
        }
        return;
    case State::csiEntry:
    case State::csiParam:
    case State::dcsEntry:
    case State::dcsParam: {
        const bool dcs = m_state == State::dcsEntry || m_state == State::dcsParam;
        if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
            paramByte(c);
            m_state = dcs ? State::dcsParam : State::csiParam;
        } else if (c >= 0x3C && c <= 0x3F) {
            if (m_state == State::csiEntry || m_state == State::dcsEntry) {
                m_seq.leader = static_cast<char>(c);
                m_state = dcs ? State::dcsParam : State::csiParam;
            } else if (dcs) {
                beginString(State::dcsIgnore);
            } else {
                m_state = State::csiIgnore;
            }
        } else if (c <= 0x2F) {
            collect(c);
            m_state = dcs ? State::dcsIntermediate : State::csiIntermediate;
        } else {
            finishParams();
            m_seq.finalByte = static_cast<char>(c);
            if (dcs) {
                beginString(State::dcsPassthrough);
            } else {
                m_state = State::ground;
                m_handler.csi(m_seq);
            }
        }
        return;
    }
    case State::csiIntermediate:
    case State::dcsIntermediate: {
        const bool dcs = m_state == State::dcsIntermediate;
        if (c <= 0x2F) {
            collect(c);
        } else if (c <= 0x3F) {
            if (dcs)
                beginString(State::dcsIgnore);
            else
                m_state = State::csiIgnore;
        } else {
            finishParams();
            m_seq.finalByte = static_cast<char>(c);
            if (m_intermediateCount > 2) {
                if (dcs)
                    beginString(State::dcsIgnore);
                else
                    m_state = State::ground;
            } else if (dcs) {
                beginString(State::dcsPassthrough);
            } else {
                m_state = State::ground;
                m_handler.csi(m_seq);
            }
        }
        return;
    }
    case State::csiIgnore:
        if (c >= 0x40) m_state = State::ground;
        return;
    default: return;
    }
}

// ---- strings ----

void VtParser::beginString(State kind) {
    m_state = kind;
    m_stringKind = kind;
    m_string.clear();
    m_stringOverflow = false;
}

void VtParser::endString(bool bel) {
    m_state = State::ground;
    if (!m_stringOverflow) {
        if (m_stringKind == State::oscString)
            m_handler.osc(m_string, bel);
        else if (m_stringKind == State::dcsPassthrough)
            m_handler.dcs(m_seq, m_string);
    }
    m_stringOverflow = false;
    if (m_string.capacity() > kKeptStringCapacity)
        std::string().swap(m_string);
    else
        m_string.clear();
}

// The payload of a string up to its terminator, appended in bulk.
const unsigned char* VtParser::stringBytes(const unsigned char* p, const unsigned char* end) {
    const bool keep = m_stringKind == State::oscString || m_stringKind == State::dcsPassthrough;
    while (p < end) {
        const unsigned char* run = p;
        while (p < end && *p != kBel && *p != kEsc && *p != kCan && *p != kSub && *p != 0 && *p != kDel) ++p;
        if (keep && !m_stringOverflow && p > run) {
            const auto add = static_cast<std::size_t>(p - run);
            if (m_string.size() + add > maxStringBytes) {
                m_stringOverflow = true;
                std::string().swap(m_string);
            } else {
                m_string.append(reinterpret_cast<const char*>(run), add);
            }
        }
        if (p == end) break;
        const unsigned char c = *p++;
        if (c == 0 || c == kDel) continue;
        if (c == kBel) {
            endString(true);
        } else if (c == kEsc) {
            m_state = State::stringEscape;
        } else {
            // CAN and SUB cancel the string.
            m_state = State::ground;
            m_string.clear();
            m_stringOverflow = false;
        }
        break;
    }
    return p;
}

void VtParser::stepString(unsigned char c) {
    endString(false);
    if (c == '\\') return;
    // Any other escape ends the string and starts a new sequence.
    clearSequence();
    m_state = State::escape;
    step(c);
}

}  // namespace cobaltine
