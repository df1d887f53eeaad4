#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace cobaltine {

// The line being typed into a console, followed from the bytes sent to it (keys, pastes, prompts typed on the
// user's behalf) as far as its text can be told: printable text, Backspace, Ctrl+U and Ctrl+C, and bracketed
// pastes (their line breaks kept). A cursor key or any other editing key makes the line unknown until the next
// Enter. Main thread, as the console controller that owns it.
class TypedLine {
public:
    // One entry per Enter (CR) in `bytes`: the text it submitted, trimmed of blanks; none when not known.
    QList<std::optional<QString>> feed(QByteArrayView bytes);
    void clear();
    // A submitted line as the prompt the agent records for it: none for an empty line, and for a command to
    // the agent ("/…", "!…"), which it records as something else.
    static std::optional<QString> asPrompt(const std::optional<QString>& line);

private:
    enum class State { text, escape, sequence, paste };

    void endEscape(char final);
    std::optional<QString> submitted();

    State m_state = State::text;
    QByteArray m_line;
    bool m_known = true;
    QByteArray m_sequence;  // parameters of the sequence being read
};

}  // namespace cobaltine
