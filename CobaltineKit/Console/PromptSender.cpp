/*
 * Converts text to console input through one shared cleaning step, then either wraps it in the
 * bracketed-paste markers or leaves it as typed keys.
 */
#include "CobaltineKit/Console/PromptSender.h"

namespace cobaltine {

const QByteArray PromptSender::pasteStart = QByteArrayLiteral("\x1b[200~");
const QByteArray PromptSender::pasteEnd = QByteArrayLiteral("\x1b[201~");

namespace {

// The text's UTF-8 with every line break as `lineBreak` and other control bytes but TAB dropped.
QByteArray cleanBytes(const QString& text, char lineBreak) {
    QString lines = text;
    // CR LF is folded first, otherwise the next replacement would make two breaks of one.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray utf8 = lines.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\n') {
            out.append(lineBreak);
            continue;
        }
        // Dropping ESC leaves a paste-end marker inside the text as the plain characters "[201~".
        if ((b < 0x20 && b != '\t') || b == 0x7F) continue;
        out.append(ch);
    }
    return out;
}

}  // namespace

QByteArray PromptSender::pasteBytes(const QString& text) { return pasteStart + cleanBytes(text, '\n') + pasteEnd; }

QByteArray PromptSender::typedBytes(const QString& text) { return cleanBytes(text, '\r'); }

}  // namespace cobaltine
