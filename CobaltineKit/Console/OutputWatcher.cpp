/*
 * Turns raw terminal output into plain text a caller collects in pieces. Each chunk given to
 * feed() is joined to the bytes carried over from the chunk before, stripped, and its text
 * appended to a bounded pending string that take() hands over and empties. One lock guards the
 * pending text, the carry and the byte count, so feeding and reading may happen on different
 * threads.
 */
#include "CobaltineKit/Console/OutputWatcher.h"

#include "CobaltineKit/Base/EscapeSequence.h"
#include "CobaltineKit/Base/Utf8.h"

namespace cobaltine {

namespace {

constexpr char kEsc = 0x1B;
// Strings: operating-system commands, device control, SOS, PM and APC; designators: character sets and DECALN.
constexpr EscapeSequence::Rules kRules{"]PX^_", "#()*+-./"};

struct Stripped {
    QString text;
    QByteArray remainder;  // an unfinished sequence or UTF-8 character at the end
};

// Printable ASCII, every byte of a multi-byte character, TAB and LF.
bool isKept(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b != 0x7F) || c == '\t' || c == '\n';
}

Stripped strip(QByteArrayView bytes) {
    QByteArray kept;
    kept.reserve(bytes.size());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c == kEsc) {
            const EscapeSequence sequence = EscapeSequence::starting(bytes, i, kRules);
            // The carry starts at the escape byte itself, so the next pass sees the sequence from
            // its beginning.
            if (!sequence.isFinished()) return {QString::fromUtf8(kept), bytes.sliced(i).toByteArray()};
            i = sequence.end;
            continue;
        }
        if (isKept(c)) {
            qsizetype j = i + 1;
            while (j < n && isKept(bytes[j])) ++j;
            kept.append(bytes.sliced(i, j - i));
            i = j;
            continue;
        }
        // CR becomes a line break too, so CR LF yields two LFs.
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
    // A remainder over 4096 bytes is given up, so a string sequence without a terminator can't
    // make the carry grow without end.
    m_carry = result.remainder.size() > carryCapacity ? QByteArray() : std::move(result.remainder);
    m_pending.append(result.text);
    if (m_pending.size() > capacity) {
        qsizetype drop = m_pending.size() - capacity;
        // With 16390 units pending, 6 go; if unit 6 is the low half of a pair, it goes too,
        // leaving 16383.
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
