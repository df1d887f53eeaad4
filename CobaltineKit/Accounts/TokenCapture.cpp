#include "CobaltineKit/Accounts/TokenCapture.h"

namespace cobaltine {

namespace {

constexpr char16_t escape = u'\x1b';
constexpr char16_t bell = u'\x07';

qsizetype utf8Size(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;  // a lone surrogate is written as a replacement character
    }
    return bytes;
}

// Code units of the scalar at `i`: a surrogate pair counts once.
qsizetype scalarLength(QStringView text, qsizetype i) {
    return QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())
               ? 2
               : 1;
}

constexpr char32_t zeroWidthJoiner = 0x200D;

// Whether a scalar joins the one before it into one user-perceived character: combining marks, the joiner,
// variation selectors, skin tones and emoji tags.
bool extendsPrevious(char32_t scalar) {
    if (scalar < 0x300) return false;  // below the first combining mark: the common case, kept cheap
    return QChar::isMark(scalar) || scalar == zeroWidthJoiner || (scalar >= 0xFE00 && scalar <= 0xFE0F) ||
           (scalar >= 0x1F3FB && scalar <= 0x1F3FF) || (scalar >= 0xE0020 && scalar <= 0xE007F);
}

// Whether the character at `i` joins the one before it into one user-perceived character.
bool extendsPrevious(QStringView text, qsizetype i) {
    if (i >= text.size()) return false;
    return text[i].isMark() || text[i].unicode() == zeroWidthJoiner;
}

// Where the scalar that ends at `end` starts.
qsizetype previousScalarStart(QStringView text, qsizetype end) {
    return end >= 2 && QChar::isLowSurrogate(text[end - 1].unicode()) && QChar::isHighSurrogate(text[end - 2].unicode())
               ? end - 2
               : end - 1;
}

char32_t scalarAt(QStringView text, qsizetype i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(u, text[i + 1].unicode());
    return u;
}

// Where the last `n` user-perceived characters of `text` start (0 when it has no more). CR + LF counts once, and
// so does a scalar with what extends it; a joiner binds the scalar after it to the one before. A backwards walk
// over only what is kept: a full grapheme segmentation of 64 KiB costs milliseconds.
qsizetype startOfLastCharacters(QStringView text, qsizetype n) {
    qsizetype end = text.size();
    for (; n > 0 && end > 0; --n) {
        qsizetype start = previousScalarStart(text, end);
        if (text[start] == u'\n' && start > 0 && text[start - 1] == u'\r') {
            end = start - 1;
            continue;
        }
        while (start > 0) {
            const qsizetype before = previousScalarStart(text, start);
            if (!extendsPrevious(scalarAt(text, start)) && scalarAt(text, before) != zeroWidthJoiner) break;
            start = before;
        }
        end = start;
    }
    return end;
}

// A token character standing alone, not the base of a cluster such as "a" + a combining accent.
bool isTokenCharacterAt(QStringView text, qsizetype i) {
    return i < text.size() && ClaudeToken::isAllowed(text[i]) && !extendsPrevious(text, i + 1);
}

bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

}  // namespace

std::optional<QString> TokenCapture::feed(QByteArrayView chunk) {
    if (m_done) return std::nullopt;
    const QString decoded = QString::fromUtf8(chunk);
    m_text += decoded;
    m_textBytes += utf8Size(decoded);
    if (m_textBytes > keptBytesLimit) {
        // In place: the buffers are kept for the next chunks rather than made afresh.
        m_text.remove(0, startOfLastCharacters(m_text, keptCharactersAfterCut));
        m_textBytes = utf8Size(m_text);
    }
    m_cleaned.resize(0);
    appendStripped(m_text, m_cleaned);
    std::optional<QString> token = scan(m_cleaned);
    if (!token) return std::nullopt;
    m_done = true;
    // Both held the token.
    for (QString* kept : {&m_text, &m_cleaned}) {
        kept->clear();
        kept->squeeze();
    }
    m_textBytes = 0;
    return token;
}

std::optional<QString> TokenCapture::scan(const QString& cleaned) const {
    const qsizetype start = cleaned.lastIndexOf(ClaudeToken::prefix, -1, Qt::CaseSensitive);
    if (start < 0) return std::nullopt;
    const QStringView text(cleaned);
    const qsizetype n = text.size();
    QString candidate;
    candidate.reserve(m_expectedLength);
    qsizetype i = start;
    bool incomplete = false;
    while (true) {
        if (i >= n) {
            incomplete = true;
            break;
        }
        if (candidate.size() == m_expectedLength) break;  // complete
        const QChar c = text[i];
        if (isTokenCharacterAt(text, i)) {
            candidate += c;
            ++i;
        } else if (c == escape) {
            ++i;
        } else if (isLineBreak(c)) {
            // A token the terminal wrapped or indented onto the next line is joined.
            ++i;
            while (i < n && (text[i] == u' ' || isLineBreak(text[i]) || text[i] == escape)) ++i;
        } else {
            break;  // ended by another character
        }
    }
    if (incomplete || candidate.size() != m_expectedLength || !ClaudeToken::isPlausible(candidate)) return std::nullopt;
    // A longer run of token characters is not a token of the expected kind.
    if (isTokenCharacterAt(text, i)) return std::nullopt;
    return candidate;
}

QString TokenCapture::stripEscapes(const QString& text) {
    QString out;
    appendStripped(text, out);
    return out;
}

void TokenCapture::appendStripped(QStringView source, QString& out) {
    const qsizetype n = source.size();
    out.reserve(out.size() + n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype next = source.indexOf(QChar(escape), i);
        if (next < 0) {
            out += source.mid(i);
            break;
        }
        out += source.mid(i, next - i);
        out += QChar(escape);  // marks where a sequence stood
        i = next + 1;
        if (i >= n) break;
        const char16_t kind = source[i].unicode();
        i += scalarLength(source, i);
        if (kind == u']') {
            // An operating-system command: its body ends at BEL, or at ESC and the character after it.
            while (i < n) {
                const char16_t c = source[i].unicode();
                ++i;
                if (c == bell) break;
                if (c == escape) {
                    if (i < n) i += scalarLength(source, i);
                    break;
                }
            }
        } else if (kind == u'[') {
            // A control sequence ends at its final byte.
            while (i < n) {
                const char16_t c = source[i].unicode();
                ++i;
                if (c >= 0x40 && c <= 0x7E) break;
            }
        }
    }
}

}  // namespace cobaltine
