#pragma once

#include "CobaltineKit/Accounts/ClaudeToken.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace cobaltine {

// Picks a Claude OAuth token out of the raw terminal output of Claude Code's token command, through
// colours, wrapping and arbitrary chunking; a token cut short or run together with other text is never
// answered. The token sign-in model owns one per run and feeds it on the main thread; no lock.
class TokenCapture {
public:
    static constexpr qsizetype keptBytesLimit = 65536;          // past this many UTF-8 bytes the kept text is cut …
    static constexpr qsizetype keptCharactersAfterCut = 32768;  // … to this many user-perceived characters

    explicit TokenCapture(qsizetype expectedLength = ClaudeToken::length) : m_expectedLength(expectedLength) {}

    qsizetype expectedLength() const { return m_expectedLength; }
    // The output kept so far, raw (escape sequences included).
    const QString& text() const { return m_text; }
    // Once a token has been answered, everything else is ignored.
    bool done() const { return m_done; }

    // Takes one chunk of output, cut anywhere; answers the token once a whole one has been seen.
    std::optional<QString> feed(QByteArrayView chunk);

    // The text with every escape sequence reduced to its escape character: an OSC's body up to BEL or
    // ESC + one more character, a CSI up to its final byte, any other one character after ESC.
    static QString stripEscapes(const QString& text);

private:
    static void appendStripped(QStringView text, QString& out);
    std::optional<QString> scan(const QString& cleaned) const;

    qsizetype m_expectedLength;
    QString m_text;
    qsizetype m_textBytes = 0;  // UTF-8 size of m_text
    QString m_cleaned;          // m_text with its escapes stripped, made again for every chunk
    bool m_done = false;
};

}  // namespace cobaltine
