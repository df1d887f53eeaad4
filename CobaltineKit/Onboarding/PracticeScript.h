#pragma once

#include "CobaltineKit/Records/AgentKind.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace cobaltine {

// A state a scripted practice console reports, as the terminal's program-status sequence (OSC 7501) that
// the terminal host turns into the console's state like any program's report.
struct PracticeStatus {
    QString state;
    std::optional<QString> kind;
    std::optional<QString> message;

    static PracticeStatus idle() { return {QStringLiteral("idle"), {}, {}}; }
    static PracticeStatus working(std::optional<QString> message = {});
    static PracticeStatus finished(std::optional<QString> message = {});
    // "blocked", kind "permission", "Codex wants to edit README.md".
    static PracticeStatus approvalRequest();

    // ESC "]7501;" state=…[:kind=…][:msg=<Base64 of the UTF-8 message>]:app=mirvel-practice ESC "\".
    QByteArray escapeSequence() const;

    friend bool operator==(const PracticeStatus&, const PracticeStatus&) = default;
};

// One step of a script a scripted console plays.
struct PracticeStep {
    enum class Kind {
        print,            // `text` goes to the console's output
        status,           // `status`'s sequence goes to the output
        wait,             // the rest of the script continues after `seconds`
        requestApproval,  // the Codex approval request, then the rest of the script
    };

    Kind kind = Kind::print;
    QByteArray text;
    PracticeStatus status;
    std::chrono::duration<double> seconds{0};

    static PracticeStep print(QByteArray text) { return {Kind::print, std::move(text), {}, {}}; }
    static PracticeStep report(PracticeStatus status) { return {Kind::status, {}, std::move(status), {}}; }
    static PracticeStep wait(std::chrono::duration<double> seconds) { return {Kind::wait, {}, {}, seconds}; }
    static PracticeStep requestApproval() { return {Kind::requestApproval, {}, {}, {}}; }

    friend bool operator==(const PracticeStep&, const PracticeStep&) = default;
};

using PracticeSteps = QList<PracticeStep>;

// Every text and script of the practice board's pretend agents: byte-exact terminal output (UTF-8, with
// escape sequences). Keeps no state; any thread.
namespace PracticeScript {

// "A pretend Claude Code console", "A pretend Codex console", "A pretend terminal".
QString bannerTitle(AgentKind agent);
// The agent's input prompt: an orange ">" for Claude Code, a blue "›" for Codex, "practice $ " for the shell.
QByteArray prompt(AgentKind agent);
// The title in bold, the grey line that nothing here is real, the resumption line when `resumed`, the prompt.
QByteArray banner(AgentKind agent, bool resumed);
// The answer to a typed line, after the `think` pause; only the prompt again for a line of white space.
PracticeSteps reply(AgentKind agent, const QString& text, std::chrono::duration<double> think);
// Codex's question whether it may edit README.md, and its two outcomes.
PracticeSteps approvalRequest();
PracticeSteps approved(std::chrono::duration<double> work);
PracticeSteps denied(std::chrono::duration<double> work);

}  // namespace PracticeScript

}  // namespace cobaltine
