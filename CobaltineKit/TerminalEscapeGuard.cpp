#include "CobaltineKit/TerminalEscapeGuard.h"

#include <cstring>

namespace cobaltine {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;

bool endsString(char c) { return c == kBel || c == kEsc || c == kCan || c == kSub; }

// libvterm acts on DCS only for status-string requests, and for a setting it does not know its
// answer crashes (a format-string fault in 0.1.4): only the ones it answers go through.
bool isAnsweredStatusRequest(const QByteArray& payload) {
    return payload == "$qm" || payload == "$qr" || payload == "$q q" || payload == "$q\"q";
}

// Start of an incomplete UTF-8 sequence at the end of [begin, end), or end when there is none.
const char* incompleteUtf8Tail(const char* begin, const char* end) {
    for (int back = 1; back <= 3 && end - back >= begin; ++back) {
        const auto c = static_cast<unsigned char>(*(end - back));
        if ((c & 0xC0) == 0x80) continue;
        int need = 1;
        if ((c & 0xE0) == 0xC0) need = 2;
        else if ((c & 0xF0) == 0xE0) need = 3;
        else if ((c & 0xF8) == 0xF0) need = 4;
        return need > back ? end - back : end;
    }
    return end;
}

}  // namespace

std::size_t TerminalEscapeGuard::heldBytes() const {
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

void TerminalEscapeGuard::feed(const char* data, std::size_t length, Sink& sink) {
    if (m_utf8Carry.empty()) {
        feedChunk(data, length, sink);
        return;
    }
    std::string joined;
    joined.swap(m_utf8Carry);
    joined.append(data, length);
    feedChunk(joined.data(), joined.size(), sink);
}

void TerminalEscapeGuard::beginString(State kind, Sink& sink) {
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

void TerminalEscapeGuard::endString(bool bel, Sink& sink) {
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
    if (m_string.capacity() > 4096) m_string = QByteArray();
    else m_string.resize(0);
}

void TerminalEscapeGuard::feedChunk(const char* data, std::size_t length, Sink& sink) {
    const char* p = data;
    const char* const end = data + length;
    const char* run = p;               // first byte not yet forwarded
    const char* escStart = nullptr;    // the ESC of the current escape sequence, when in this chunk
    auto flush = [&](const char* upto) {
        if (upto > run) sink.forward(run, static_cast<std::size_t>(upto - run));
        run = upto;
    };

    while (p < end) {
        switch (m_state) {
        case State::Ground: {
            const void* esc = std::memchr(p, kEsc, static_cast<std::size_t>(end - p));
            if (!esc) {
                p = end;
                break;
            }
            // The ESC stays in the run unless it turns out to start a string.
            escStart = static_cast<const char*>(esc);
            p = escStart + 1;
            m_state = State::Escape;
            break;
        }
        case State::Escape: {
            const char c = *p;
            if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                flush(escStart ? escStart : p);
                run = ++p;
                escStart = nullptr;
                beginString(c == ']' ? State::Osc : c == 'P' ? State::Dcs : State::IgnoredString, sink);
            } else if (c == kEsc) {
                // ESC ESC: the first one has no effect.
                flush(escStart ? escStart : p);
                escStart = p;
                run = ++p;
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
                if (static_cast<unsigned char>(c) >= 0x80) {
                    // Not part of any sequence: libvterm takes it as text again.
                    m_state = State::Ground;
                    m_midSequence = false;
                    break;
                }
                ++p;
                if (c == '[') {
                    m_state = State::Csi;
                    m_csi.resize(0);
                    m_csiTracked = true;
                    m_midSequence = true;
                } else if (c >= 0x20 && c <= 0x2f) {
                    m_state = State::EscapeIntermediate;
                    m_midSequence = true;
                } else {
                    m_state = State::Ground;
                    m_midSequence = false;
                }
            }
            break;
        }
        case State::EscapeIntermediate:
        case State::Csi: {
            const char c = *p;
            const auto u = static_cast<unsigned char>(c);
            if (c == kEsc) {
                escStart = p++;
                m_state = State::Escape;
            } else if (u >= 0x80) {
                // libvterm abandons the sequence and takes the byte as text.
                m_state = State::Ground;
                m_midSequence = false;
            } else if (c == kCan || c == kSub) {
                ++p;
                m_state = State::Ground;
                m_midSequence = false;
            } else if (u < 0x20 || (u >= 0x20 && u <= 0x2f && m_state == State::EscapeIntermediate)) {
                ++p;
            } else if (m_state == State::EscapeIntermediate || (u >= 0x40 && u <= 0x7e)) {
                ++p;
                const bool wasCsi = m_state == State::Csi;
                m_state = State::Ground;
                m_midSequence = false;
                if (wasCsi && m_csiTracked && (c == 'h' || c == 'l' || c == 'n') && m_csi.startsWith('?')) {
                    flush(p);
                    sink.privateCsi(c, m_csi.mid(1));
                }
            } else {
                if (m_csiTracked) {
                    if (m_csi.size() < 64) m_csi.append(c);
                    else m_csiTracked = false;
                }
                ++p;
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
                if (static_cast<std::size_t>(m_string.size()) + add > kMaxStringBytes) {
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

    if (m_state == State::Ground) {
        const char* tail = incompleteUtf8Tail(run, end);
        if (tail < end) {
            m_utf8Carry.assign(tail, static_cast<std::size_t>(end - tail));
            flush(tail);
            return;
        }
    }
    flush(m_state == State::Escape && escStart ? escStart : end);
}

}  // namespace cobaltine
