#include "CobaltineKit/Accounts/TokenCapture.h"

#include "CobaltineKit/Base/Graphemes.h"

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

// Whether the character at `i` joins the one before it into one user-perceived character.
bool extendsPrevious(QStringView text, qsizetype i) {
    if (i >= text.size()) return false;
    const QChar c = text[i];
    return c.isMark() || c.unicode() == 0x200D;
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
        m_text = Graphemes::suffix(m_text, keptCharactersAfterCut);
        m_textBytes = utf8Size(m_text);
    }
    std::optional<QString> token = scan(stripEscapes(m_text));
    if (!token) return std::nullopt;
    m_done = true;
    m_text.clear();
    m_text.squeeze();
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
    const QStringView source(text);
    const qsizetype n = source.size();
    QString out;
    out.reserve(n);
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
    return out;
}

}  // namespace cobaltine
