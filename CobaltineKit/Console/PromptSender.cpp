#include "CobaltineKit/Console/PromptSender.h"

namespace cobaltine {

const QByteArray PromptSender::pasteStart = QByteArrayLiteral("\x1b[200~");
const QByteArray PromptSender::pasteEnd = QByteArrayLiteral("\x1b[201~");

QByteArray PromptSender::pasteBytes(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray utf8 = lines.toUtf8();

    QByteArray out;
    out.reserve(pasteStart.size() + utf8.size() + pasteEnd.size());
    out.append(pasteStart);
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) continue;
        out.append(ch);
    }
    out.append(pasteEnd);
    return out;
}

}  // namespace cobaltine
