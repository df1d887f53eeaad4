#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace cobaltine {

// Turns text typed on the user's behalf into the bytes of one bracketed paste, or of keys for a
// program that has not asked for bracketed paste. Every road that types text into a console goes
// through these, so no text can end the paste early or send keys.
struct PromptSender {
    static const QByteArray pasteStart;  // ESC [200~
    static const QByteArray pasteEnd;    // ESC [201~
    // The wait between a pasted prompt and its Enter.
    static constexpr std::chrono::milliseconds submitDelay{150};

    // Line breaks become LF; control bytes other than TAB and LF are dropped.
    static QByteArray pasteBytes(const QString& text);
    // The text as typed keys: line breaks become CR (Return); control bytes other than TAB are dropped.
    static QByteArray typedBytes(const QString& text);
};

}  // namespace cobaltine
