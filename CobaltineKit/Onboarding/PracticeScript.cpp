/*
 * Builds the terminal bytes and step lists that the pretend consoles play. `PracticeStatus`
 * encodes a state as an escape sequence, and the functions in `PracticeScript` combine such
 * reports with printed text and pauses into `PracticeSteps`. Nothing is sent or timed here: the
 * player walks a list in order, so the order of the steps decides what shows before, during and
 * after a pause.
 */
#include "CobaltineKit/Onboarding/PracticeScript.h"

namespace cobaltine {

namespace {

// Used both for the printed question and for the status message, so the two can't drift apart.
const char* const kApprovalQuestion = "Codex wants to edit README.md";

}  // namespace

PracticeStatus PracticeStatus::working(std::optional<QString> message) {
    return {QStringLiteral("working"), {}, std::move(message)};
}

// The state word that goes out is "done", not "finished".
PracticeStatus PracticeStatus::finished(std::optional<QString> message) {
    return {QStringLiteral("done"), {}, std::move(message)};
}

PracticeStatus PracticeStatus::approvalRequest() {
    return {QStringLiteral("blocked"), QStringLiteral("permission"), QString::fromUtf8(kApprovalQuestion)};
}

QByteArray PracticeStatus::escapeSequence() const {
    QList<QByteArray> parts{"state=" + state.toUtf8()};
    if (kind) parts.append("kind=" + kind->toUtf8());
    // Base64 has no ':' and no control bytes, so any message text fits between the separators
    // without ending the sequence early. `state` and `kind` go out as they are and must hold
    // neither. Without kind or message the body is "state=working:app=mirvel-practice".
    if (message) parts.append("msg=" + message->toUtf8().toBase64());
    parts.append("app=mirvel-practice");
    return "\033]7501;" + parts.join(':') + "\033\\";
}

namespace PracticeScript {

QString bannerTitle(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return QStringLiteral("A pretend Claude Code console");
    case AgentKind::codex: return QStringLiteral("A pretend Codex console");
    case AgentKind::zsh: break;
    }
    return QStringLiteral("A pretend terminal");
}

// The colour is reset before the trailing space, so what is typed after the prompt has the default
// colour.
QByteArray prompt(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return QByteArrayLiteral("\033[38;5;173m>\033[0m ");
    case AgentKind::codex: return QByteArrayLiteral("\033[38;5;75m›\033[0m ");
    case AgentKind::zsh: break;
    }
    return QByteArrayLiteral("practice $ ");
}

QByteArray banner(AgentKind agent, bool resumed) {
    // Lines end in "\r\n" because the bytes reach the output handler directly, with no terminal
    // driver to turn "\n" into a carriage return and line feed.
    QByteArray text = "\033[1m" + bannerTitle(agent).toUtf8() + "\033[0m\r\n";
    text += "\033[90mNothing here talks to a real agent or uses your subscription.\033[0m\r\n\r\n";
    if (resumed) text += "Resumed your last conversation.\r\n\r\n";
    return text + prompt(agent);
}

PracticeSteps reply(AgentKind agent, const QString& text, std::chrono::duration<double> think) {
    // QString::trimmed takes every Unicode space, not only the ASCII ones.
    if (text.trimmed().isEmpty()) return {PracticeStep::print(prompt(agent))};
    switch (agent) {
    case AgentKind::claude:
        // The working report goes before the pause and the finished one after it, so the console
        // counts as working for just that long. The prompt comes last, when the player is about to
        // take keys again.
        return {PracticeStep::report(PracticeStatus::working()),
                PracticeStep::print("\033[90m⏺ Thinking…\033[0m\r\n"),
                PracticeStep::wait(think),
                PracticeStep::print("⏺ This is a practice console, so nothing was sent anywhere.\r\n"
                                    "  In a real one, Claude Code answers here.\r\n\r\n"),
                PracticeStep::report(PracticeStatus::finished()),
                PracticeStep::print(prompt(agent))};
    case AgentKind::codex:
        return {PracticeStep::report(PracticeStatus::working()), PracticeStep::wait(think),
                PracticeStep::print("• This is a practice console. Codex would work on that here.\r\n\r\n"),
                PracticeStep::report(PracticeStatus::finished()), PracticeStep::print(prompt(agent))};
    case AgentKind::zsh: break;
    }
    // The shell console never reports a state.
    return {PracticeStep::print("This is a pretend terminal. In a real one, your command runs here.\r\n"),
            PracticeStep::print(prompt(AgentKind::zsh))};
}

PracticeSteps approvalRequest() {
    // Starts on a new line because the cursor may stand behind a prompt or half-typed text. No
    // prompt follows, as the next key is the answer.
    return {PracticeStep::print(QByteArray("\r\n\033[1m") + kApprovalQuestion + "\033[0m\r\n  1  Allow    2  Deny\r\n"),
            PracticeStep::report(PracticeStatus::approvalRequest())};
}

PracticeSteps approved(std::chrono::duration<double> work) {
    // Prints "1" itself, since the key pressed is not echoed; "y" therefore shows as "1" too.
    return {PracticeStep::print("1\r\n  Allowed. Editing README.md…\r\n"),
            PracticeStep::report(PracticeStatus::working(QStringLiteral("editing README.md"))),
            PracticeStep::wait(work),
            PracticeStep::print("  README.md updated.\r\n\r\n"),
            PracticeStep::report(PracticeStatus::finished(QStringLiteral("README.md updated"))),
            PracticeStep::print(prompt(AgentKind::codex))};
}

PracticeSteps denied(std::chrono::duration<double> work) {
    // Ends in a new request instead of a prompt, so each denial leads back to the question after
    // the `work` pause.
    return {PracticeStep::print("2\r\n  Denied. Codex asks again in a moment; press 1 to allow.\r\n"),
            PracticeStep::report(PracticeStatus::idle()), PracticeStep::wait(work), PracticeStep::requestApproval()};
}

}  // namespace PracticeScript

}  // namespace cobaltine
