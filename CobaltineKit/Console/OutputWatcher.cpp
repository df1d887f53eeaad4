#include "CobaltineKit/Console/OutputWatcher.h"

#include "CobaltineKit/Base/Utf8.h"

namespace cobaltine {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kBel = 0x07;

struct Stripped {
    QString text;
    QByteArray remainder;  // an unfinished sequence or UTF-8 character at the end
};

// Printable ASCII, every byte of a multi-byte character, TAB and LF.
bool isKept(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b != 0x7F) || c == '\t' || c == '\n';
}

bool isStringIntroducer(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

bool isIntermediate(char c) {
    switch (c) {
    case '#':
    case '(':
    case ')':
    case '*':
    case '+':
    case '-':
    case '.':
    case '/': return true;
    default: return false;
    }
}

Stripped strip(QByteArrayView bytes) {
    QByteArray kept;
    kept.reserve(bytes.size());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c == kEsc) {
            if (i + 1 >= n) return {QString::fromUtf8(kept), bytes.sliced(i).toByteArray()};
            const char next = bytes[i + 1];
            qsizetype end = -1;  // index past the sequence, -1 while unfinished
            if (next == '[') {
                for (qsizetype j = i + 2; j < n; ++j) {
                    const auto b = static_cast<unsigned char>(bytes[j]);
                    if (b >= 0x40 && b <= 0x7E) {
                        end = j + 1;
                        break;
                    }
                }
            } else if (isStringIntroducer(next)) {
                for (qsizetype j = i + 2; j < n; ++j) {
                    if (bytes[j] == kBel) {
                        end = j + 1;
                        break;
                    }
                    if (bytes[j] == kEsc && j + 1 < n && bytes[j + 1] == '\\') {
                        end = j + 2;
                        break;
                    }
                }
            } else if (isIntermediate(next)) {
                if (i + 2 < n) end = i + 3;
            } else {
                end = i + 2;
            }
            if (end < 0) return {QString::fromUtf8(kept), bytes.sliced(i).toByteArray()};
            i = end;
            continue;
        }
        if (isKept(c)) {
            qsizetype j = i + 1;
            while (j < n && isKept(bytes[j])) ++j;
            kept.append(bytes.sliced(i, j - i));
            i = j;
            continue;
        }
        if (c == '\r') kept.append('\n');
        ++i;
    }
    const qsizetype cut = Utf8::unfinishedTail(kept);
    QByteArray remainder = kept.right(cut);
    kept.chop(cut);
    return {QString::fromUtf8(kept), remainder};
}

}  // namespace

void OutputWatcher::feed(QByteArrayView chunk) {
    std::lock_guard guard(m_lock);
    m_received += chunk.size();
    Stripped result;
    if (m_carry.isEmpty()) {
        result = strip(chunk);
    } else {
        m_carry.append(chunk);
        result = strip(m_carry);
    }
    m_carry = result.remainder.size() > carryCapacity ? QByteArray() : std::move(result.remainder);
    m_pending.append(result.text);
    if (m_pending.size() > capacity) {
        qsizetype drop = m_pending.size() - capacity;
        if (m_pending[drop].isLowSurrogate()) ++drop;
        m_pending.remove(0, drop);
    }
}

QString OutputWatcher::take() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_pending, QString());
}

std::int64_t OutputWatcher::receivedBytes() const {
    std::lock_guard guard(m_lock);
    return m_received;
}

QString OutputWatcher::plainText(QByteArrayView bytes) { return strip(bytes).text; }

}  // namespace cobaltine
