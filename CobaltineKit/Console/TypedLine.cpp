/*
 * Rebuilds the line a user is typing from the raw key bytes sent to a console. feed() runs a small
 * state machine over text, escape sequences and pastes, and yields one entry for each Return. Its
 * state lives in the members, so a sequence or paste may be split between calls. When a key could
 * have changed the line in a way that can't be followed, the line is marked unknown and submitted
 * as nullopt; asPrompt() then filters out lines that are not prompts.
 */
#include "CobaltineKit/Console/TypedLine.h"

namespace cobaltine {

namespace {

constexpr char kEscape = '\x1b';
const QByteArray kPasteEnd = QByteArrayLiteral("\x1b[201~");

// Blanks only: spaces and tabs.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

void TypedLine::clear() {
    m_state = State::text;
    m_line.clear();
    m_known = true;
    m_sequence.clear();
}

QList<std::optional<QString>> TypedLine::feed(QByteArrayView bytes) {
    QList<std::optional<QString>> lines;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (m_state) {
        case State::paste:
            // Pasted text is taken as it is, line breaks too, up to the end marker.
            m_line.append(c == '\r' ? '\n' : c);
            // Testing the collected line instead of the chunk finds a marker that arrives in
            // pieces. Until then an ESC is ordinary pasted text, and a CR doesn't submit.
            if (m_line.endsWith(kPasteEnd)) {
                m_line.chop(kPasteEnd.size());
                m_state = State::text;
            }
            continue;
        case State::escape:
            // "[" and "O" open longer sequences, such as the arrow keys ESC [A and ESC OA.
            if (c == '[' || c == 'O') {
                m_sequence = QByteArray(1, c);
                m_state = State::sequence;
            } else {
                m_known = false;  // Alt and a key
                m_state = State::text;
            }
            continue;
        case State::sequence:
            // Bytes from 0x40 to 0x7E end a sequence. In ESC [200~ the digits are below that range
            // and are collected, and "~" closes it.
            if (byte >= 0x40 && byte <= 0x7E) {
                endEscape(c);
            } else {
                m_sequence.append(c);
            }
            continue;
        case State::text: break;
        }
        if (byte == '\r') {
            lines.append(submitted());
        } else if (byte == kEscape) {
            m_state = State::escape;
        } else if (byte == 8 || byte == 127) {
            if (!m_line.isEmpty()) m_line.chop(1);
        } else if (byte == 0x03 || byte == 0x15) {
            // Ctrl+C and Ctrl+U empty the line the cursor ends.
            m_line.clear();
            // An empty line is certain again, whatever keys came before.
            m_known = true;
        } else if (byte == '\n' || byte == '\t' || byte >= 0x80 || (byte >= 0x20 && byte <= 0x7E)) {
            m_line.append(c);
        } else {
            // Other control keys, such as Ctrl+A (0x01), may move the cursor or edit, so the
            // collected text can no longer be relied on.
            m_known = false;
        }
    }
    return lines;
}

void TypedLine::endEscape(char final) {
    const QByteArray sequence = m_sequence + final;
    m_sequence.clear();
    m_state = State::text;
    if (sequence == "[200~") {
        m_state = State::paste;
    } else if (sequence != "[201~") {
        // The bytes typed so far are still kept, but the line stays unknown until it is submitted
        // or emptied. A stray paste end changes nothing.
        m_known = false;  // a cursor or editing key
    }
}

std::optional<QString> TypedLine::submitted() {
    const QString text = trimBlanks(QString::fromUtf8(m_line));
    // Read before the reset below, which starts the next line as known. Return on an empty line
    // gives an empty string, not nullopt.
    const bool known = m_known;
    m_line.clear();
    m_known = true;
    if (!known) return std::nullopt;
    return text;
}

std::optional<QString> TypedLine::asPrompt(const std::optional<QString>& line) {
    // Blank lines and lines starting with "/" or "!" are no prompts: "/help" gives nullopt, "fix
    // /help" comes back unchanged.
    if (!line || line->trimmed().isEmpty() || line->startsWith(QLatin1Char('/')) || line->startsWith(QLatin1Char('!')))
        return std::nullopt;
    return line;
}

}  // namespace cobaltine
