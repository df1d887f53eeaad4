#include "support/legacy/LibvtermEscapeGuard.h"

#include "CobaltineKit/Base/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cobaltine {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;
constexpr char kDel = 0x7f;
constexpr char kNul = 0x00;

bool endsString(char c) { return c == kBel || c == kEsc || c == kCan || c == kSub; }

// libvterm acts on DCS only for status-string requests, and for a setting it does not know its
// answer crashes (a format-string fault in 0.1.4): only the ones it answers go through.
bool isAnsweredStatusRequest(const QByteArray& payload) {
    return payload == "$qm" || payload == "$qr" || payload == "$q q" || payload == "$q\"q";
}

}  // namespace

std::size_t LibvtermEscapeGuard::heldBytes() const {
    std::size_t held = m_utf8Carry.size();
    switch (m_state) {
    case State::Escape: return held + 1;
    case State::Osc:
    case State::Dcs:
    case State::IgnoredString:
    case State::StringEscape: return held + 2 + static_cast<std::size_t>(m_string.size());
    default: return held;
    }
}

void LibvtermEscapeGuard::feed(const char* data, std::size_t length, Sink& sink) {
    if (m_utf8Carry.empty()) {
        feedChunk(data, length, sink);
        return;
    }
    std::string joined;
    joined.swap(m_utf8Carry);
    joined.append(data, length);
    feedChunk(joined.data(), joined.size(), sink);
}

void LibvtermEscapeGuard::beginString(State kind, Sink& sink) {
    if (m_midSequence) {
        // Cancel the sequence libvterm has begun, as a terminal would on the ESC that cut it off.
        sink.forward(&kCan, 1);
        m_midSequence = false;
    }
    m_state = kind;
    m_stringKind = kind;
    m_string.resize(0);
    m_overflow = false;
}

void LibvtermEscapeGuard::endString(bool bel, Sink& sink) {
    m_state = State::Ground;
    if (!m_overflow) {
        if (m_stringKind == State::Osc) {
            sink.osc(m_string, bel);
        } else if (m_stringKind == State::Dcs && isAnsweredStatusRequest(m_string)) {
            QByteArray whole;
            whole.reserve(m_string.size() + 4);
            whole.append("\x1bP").append(m_string).append("\x1b\\");
            sink.forward(whole.constData(), static_cast<std::size_t>(whole.size()));
        }
    }
    m_overflow = false;
    if (m_string.capacity() > 4096)
        m_string = QByteArray();
    else
        m_string.resize(0);
}

void LibvtermEscapeGuard::beginCsi() {
    m_state = State::Csi;
    m_csiPhase = CsiPhase::leader;
    m_csiLength = 0;
    m_csiTracked = true;
    m_csiLeader = 0;
    m_csiIntermediates = false;
    m_csiSeparators = 0;
    m_csiDigits = 0;
    m_midSequence = true;
}

// A byte from 0x20 to 0x3F inside a CSI, taken as libvterm takes it: leader bytes only first, then
// digits and separators, then intermediates. False when libvterm would drop the sequence here.
bool LibvtermEscapeGuard::csiByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (m_csiPhase == CsiPhase::leader && u >= 0x3c && u <= 0x3f) {
        if (m_csiLeader == 0) m_csiLeader = c;
    } else if (u >= 0x20 && u <= 0x2f) {
        m_csiPhase = CsiPhase::intermediates;
        m_csiIntermediates = true;
    } else if (m_csiPhase != CsiPhase::intermediates && u >= 0x30 && u <= 0x3b) {
        m_csiPhase = CsiPhase::arguments;
        if (c == ';' || c == ':') {
            ++m_csiSeparators;
            m_csiDigits = 0;
        } else if (c >= '0' && c <= '9') {
            ++m_csiDigits;
        }
    } else {
        return false;
    }
    if (m_csiTracked) {
        if (m_csiLength < static_cast<int>(m_csi.size()))
            m_csi[static_cast<std::size_t>(m_csiLength++)] = c;
        else
            m_csiTracked = false;
    }
    return true;
}

void LibvtermEscapeGuard::feedChunk(const char* data, std::size_t length, Sink& sink) {
    const char* p = data;
    const char* const end = data + length;
    const char* run = p;             // first byte not yet forwarded
    const char* escStart = nullptr;  // the ESC of the current escape sequence, when in this chunk
    auto flush = [&](const char* upto) {
        if (upto > run) sink.forward(run, static_cast<std::size_t>(upto - run));
        run = upto;
    };

    while (p < end) {
        switch (m_state) {
        case State::Ground: {
            // Text goes on as it is, except that ill-formed UTF-8 becomes U+FFFD here: libvterm's
            // decoder keeps state from bad bytes, and where writes split then changes the text.
            const auto* q = reinterpret_cast<const unsigned char*>(p);
            const auto* const stop = reinterpret_cast<const unsigned char*>(end);
            while (q < stop) {
                // Eight bytes at a time while they hold neither ESC nor a byte above 0x7F.
                while (stop - q >= 8) {
                    uint64_t word;
                    std::memcpy(&word, q, sizeof word);
                    const uint64_t esc = word ^ 0x1B1B1B1B1B1B1B1Bull;
                    if ((word | ((esc - 0x0101010101010101ull) & ~esc)) & 0x8080808080808080ull) break;
                    q += 8;
                }
                if (q == stop) break;
                if (*q < 0x80) {
                    if (*q == kEsc) break;
                    ++q;
                    continue;
                }
                const int length = Utf8::sequenceLength(q, stop);
                if (length > 0) {
                    q += length;
                } else if (length == 0) {
                    // Unfinished at the end of the chunk: held until the rest arrives.
                    flush(reinterpret_cast<const char*>(q));
                    m_utf8Carry.assign(reinterpret_cast<const char*>(q), static_cast<std::size_t>(stop - q));
                    return;
                } else {
                    flush(reinterpret_cast<const char*>(q));
                    sink.forward(Utf8::replacement, 3);
                    q -= length;
                    run = reinterpret_cast<const char*>(q);
                }
            }
            p = reinterpret_cast<const char*>(q);
            if (q == stop) break;
            // The ESC stays in the run unless it turns out to start a string.
            escStart = p++;
            m_state = State::Escape;
            break;
        }
        case State::Escape: {
            const char c = *p;
            if (c == kDel || c == kNul) {
                // libvterm ignores both in every state: dropped, and the ESC is held as across a control.
                flush(escStart ? escStart : p);
                run = ++p;
                escStart = nullptr;
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                flush(escStart ? escStart : p);
                run = ++p;
                escStart = nullptr;
                beginString(c == ']' ? State::Osc : c == 'P' ? State::Dcs : State::IgnoredString, sink);
            } else if (c == kEsc) {
                // ESC ESC: the first one has no effect.
                flush(escStart ? escStart : p);
                escStart = run = p++;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                // ESC before a byte that starts no sequence: dropped, the byte is text again. libvterm
                // would wait in its escape state, so a sequence it has begun is cancelled first.
                flush(escStart ? escStart : p);
                if (m_midSequence) sink.forward(&kCan, 1);
                run = p;
                escStart = nullptr;
                m_state = State::Ground;
                m_midSequence = false;
            } else if (static_cast<unsigned char>(c) < 0x20 && c != kCan && c != kSub) {
                // A C0 control inside an escape sequence is executed where it stands; the ESC is held.
                flush(escStart ? escStart : p);
                sink.forward(p, 1);
                run = ++p;
                escStart = nullptr;
            } else {
                if (!escStart) {
                    sink.forward(&kEsc, 1);  // held from an earlier chunk or across a control
                    run = p;
                }
                escStart = nullptr;
                ++p;
                if (c == '[') {
                    beginCsi();
                } else if (c >= 0x20 && c <= 0x2f) {
                    m_state = State::EscapeIntermediate;
                    m_midSequence = true;
                    m_lineWidthEscape = c == '#';
                } else {
                    m_state = State::Ground;
                    m_midSequence = false;
                    if (c == '8') {
                        flush(p);
                        sink.cursorRestored();
                    }
                }
            }
            break;
        }
        case State::EscapeIntermediate: {
            const char c = *p;
            const auto u = static_cast<unsigned char>(c);
            if (c == kEsc) {
                escStart = p++;
                m_state = State::Escape;
            } else if (u >= 0x80) {
                // The sequence is abandoned (CAN makes sure libvterm agrees) and the byte is text.
                flush(p);
                sink.forward(&kCan, 1);
                m_state = State::Ground;
                m_midSequence = false;
            } else if (c == kCan || c == kSub) {
                ++p;
                m_state = State::Ground;
                m_midSequence = false;
            } else if (u < 0x20 || c == kDel || (u >= 0x20 && u <= 0x2f)) {
                ++p;  // controls run where they stand; DEL changes nothing; intermediates are collected
            } else if (c == '[') {
                // libvterm starts a CSI here as after a plain ESC.
                ++p;
                beginCsi();
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                flush(p);
                run = ++p;
                beginString(c == ']' ? State::Osc : c == 'P' ? State::Dcs : State::IgnoredString, sink);
            } else {
                ++p;
                m_state = State::Ground;
                m_midSequence = false;
                if (m_lineWidthEscape) {
                    // ESC # 3…6: a line that turns double width has half the columns, perhaps fewer than
                    // the cursor's.
                    flush(p);
                    sink.cursorRestored();
                }
            }
            break;
        }
        case State::Csi: {
            const char c = *p;
            const auto u = static_cast<unsigned char>(c);
            if (c == kEsc) {
                escStart = p++;
                m_state = State::Escape;
            } else if (u >= 0x80) {
                // The sequence is abandoned (CAN makes sure libvterm agrees) and the byte is text.
                flush(p);
                sink.forward(&kCan, 1);
                m_state = State::Ground;
                m_midSequence = false;
            } else if (c == kCan || c == kSub) {
                ++p;
                m_state = State::Ground;
                m_midSequence = false;
            } else if (u < 0x20 || c == kDel) {
                ++p;  // controls run where they stand; DEL changes nothing
            } else if (u >= 0x40) {
                const bool plain = m_csiLeader == 0 && !m_csiIntermediates;
                if (c == 'b' && plain) {
                    // REP: libvterm 0.1.4 loops forever repeating a zero-width character (as before
                    // any text), so the sequence is cancelled there and the repeat left to the sink.
                    flush(p);
                    sink.forward(&kCan, 1);
                    run = ++p;
                    m_state = State::Ground;
                    m_midSequence = false;
                    bool ok = m_csiTracked;
                    const int count = ok && m_csiLength > 0 ? QByteArray(m_csi.data(), m_csiLength).toInt(&ok) : 1;
                    if (ok) sink.repeat(std::max(count, 1));
                    break;
                }
                ++p;
                m_state = State::Ground;
                m_midSequence = false;
                if (m_csiTracked && m_csiLeader == '?' && !m_csiIntermediates && (c == 'h' || c == 'l' || c == 'n')) {
                    flush(p);
                    sink.privateCsi(c, QByteArray(m_csi.data() + 1, m_csiLength - 1));
                } else if (c == 'u' && plain) {
                    flush(p);
                    sink.cursorRestored();
                }
            } else if (!csiByte(c)) {
                // Not a CSI after all: libvterm drops the sequence with this byte.
                ++p;
                m_state = State::Ground;
                m_midSequence = false;
            } else if (m_csiSeparators > maxCsiSeparators || m_csiDigits > maxCsiDigits) {
                // libvterm 0.1.4 writes past its argument array (and overflows long numbers):
                // cancel the sequence there and drop the rest of it.
                flush(p);
                sink.forward(&kCan, 1);
                run = ++p;
                m_midSequence = false;
                m_state = State::CsiDiscard;
            } else {
                ++p;
            }
            break;
        }
        case State::CsiDiscard: {
            const char c = *p;
            const auto u = static_cast<unsigned char>(c);
            if (c == kEsc) {
                escStart = p++;
                m_state = State::Escape;
            } else if (u >= 0x80) {
                m_state = State::Ground;
            } else if (c == kCan || c == kSub) {
                run = ++p;
                m_state = State::Ground;
            } else if (u < 0x20) {
                ++p;  // still executed, as inside any sequence
            } else {
                flush(p);
                run = ++p;
                if (u >= 0x40 && u <= 0x7e) m_state = State::Ground;
            }
            break;
        }
        case State::Osc:
        case State::Dcs:
        case State::IgnoredString: {
            const char* start = p;
            while (p < end && !endsString(*p)) ++p;
            if (!m_overflow && m_stringKind != State::IgnoredString) {
                const auto add = static_cast<std::size_t>(p - start);
                if (static_cast<std::size_t>(m_string.size()) + add > maxStringBytes) {
                    m_overflow = true;
                    m_string = QByteArray();
                } else {
                    m_string.append(start, static_cast<qsizetype>(add));
                }
            }
            if (p < end) {
                const char c = *p++;
                if (c == kBel) {
                    endString(true, sink);
                } else if (c == kEsc) {
                    m_state = State::StringEscape;
                } else {
                    // CAN and SUB cancel the string.
                    m_state = State::Ground;
                    m_overflow = false;
                    m_string.resize(0);
                }
            }
            run = p;
            break;
        }
        case State::StringEscape:
            if (*p == '\\') {
                run = ++p;
                endString(false, sink);
            } else {
                // Any other escape ends the string and starts a new sequence.
                endString(false, sink);
                m_state = State::Escape;
                run = p;
            }
            break;
        }
    }

    flush(m_state == State::Escape && escStart ? escStart : end);
}

}  // namespace cobaltine
