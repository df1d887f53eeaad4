#pragma once

#include "CobaltineKit/Agents/CodexLogEvent.h"
#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleState.h"
#include "CobaltineKit/Relay/HookMessage.h"
#include "CobaltineKit/Console/ProgramStatusUpdate.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace cobaltine {

// Why Claude Code last stopped with a failure.
struct StopFailureKind {
    enum class Kind { other, usageLimit, authentication };
    Kind kind = Kind::other;
    QString text;  // the error text, for `other` only

    // The error text, or "unknown" without one, sorted into the known failure kinds.
    static StopFailureKind fromError(const std::optional<QString>& error);

    friend bool operator==(const StopFailureKind&, const StopFailureKind&) = default;
};

// Codex notifications that ask for the user.
namespace CodexNotification {
bool needsUser(const QString& text);
}

// One input of a console's state machine.
struct StatusEvent {
    struct ProcessExited {
        int code = 0;
        friend bool operator==(const ProcessExited&, const ProcessExited&) = default;
    };
    struct LaunchFailed {
        QString reason;
        friend bool operator==(const LaunchFailed&, const LaunchFailed&) = default;
    };
    struct ProcessStarted {
        friend bool operator==(const ProcessStarted&, const ProcessStarted&) = default;
    };

    std::variant<ProcessExited, LaunchFailed, ProgramStatusUpdate, HookEvent, CodexLogEvent, TerminalNotification,
                 ProcessStarted>
        value;

    static StatusEvent processExited(int code) { return {ProcessExited{code}}; }
    static StatusEvent launchFailed(QString reason) { return {LaunchFailed{std::move(reason)}}; }
    static StatusEvent programStatus(ProgramStatusUpdate update) { return {std::move(update)}; }
    static StatusEvent hook(HookEvent event) { return {std::move(event)}; }
    static StatusEvent codexLog(CodexLogEvent event) { return {std::move(event)}; }
    static StatusEvent notification(TerminalNotification notification) { return {std::move(notification)}; }
    static StatusEvent processStarted() { return {ProcessStarted{}}; }

    bool isProcessLifecycle() const {
        return std::holds_alternative<ProcessExited>(value) || std::holds_alternative<ProcessStarted>(value);
    }

    friend bool operator==(const StatusEvent&, const StatusEvent&) = default;
};

// A console's state, derived from the events of its process, its agent's hooks and logs, and its terminal.
struct StatusModel {
    AgentKind agent = AgentKind::claude;
    ConsoleState state = ConsoleState::ready;
    std::optional<QString> detail;
    std::optional<QString> sessionId;
    std::optional<QString> lastAssistantMessage;
    std::optional<QDateTime> lastTurnFinishedAt;
    std::optional<StopFailureKind> lastStopFailure;
    bool sawProgramStatus = false;
    // Why Codex's current turn failed, from its log, for an error report that says nothing itself.
    std::optional<QString> turnError;

    StatusModel() = default;
    StatusModel(AgentKind agent, std::optional<QString> sessionId);

    // Applies one event; returns whether the state, detail, session, last answer or stop failure changed.
    bool apply(const StatusEvent& event, const QDateTime& now);

    static QString exitDetail(int code, AgentKind agent);

private:
    void applyProgramStatus(const ProgramStatusUpdate& update, const QDateTime& now);
    void applyHook(const HookEvent& hook, const QDateTime& now);
    void applyCodexLog(const CodexLogEvent& event, const QDateTime& now);
    void applyNotification(const TerminalNotification& notification, const QDateTime& now);
};

// A turn finished: working or waiting for the user before, ready after, and not a process start or exit.
// So a turn that asked for permission, or that the user ended by denying a request, finishes once too.
bool turnFinished(ConsoleState before, ConsoleState after, const StatusEvent& event);

}  // namespace cobaltine
