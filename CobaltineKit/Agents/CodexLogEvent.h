#pragma once

#include <QString>

#include <optional>

namespace cobaltine {

// One meaningful line of a Codex session log, as the console's state machine takes it. Build
// values through the named constructors so that equal cases with equal payloads compare equal.
struct CodexLogEvent {
    enum class Kind { sessionMeta, taskComplete, taskStarted, turnAborted, progress };

    Kind kind = Kind::progress;
    QString id;                          // sessionMeta: the session identity, empty when not usable
    QString cwd;                         // sessionMeta: the folder Codex runs in
    std::optional<QString> lastMessage;  // taskComplete: the agent's last answer
    std::optional<QString> error;        // taskComplete: why the turn failed, when it did

    static CodexLogEvent sessionMeta(QString id, QString cwd) {
        return {Kind::sessionMeta, std::move(id), std::move(cwd), std::nullopt, std::nullopt};
    }
    static CodexLogEvent taskComplete(std::optional<QString> lastMessage, std::optional<QString> error = std::nullopt) {
        return {Kind::taskComplete, {}, {}, std::move(lastMessage), std::move(error)};
    }
    static CodexLogEvent taskStarted() { return {Kind::taskStarted, {}, {}, std::nullopt, std::nullopt}; }
    static CodexLogEvent turnAborted() { return {Kind::turnAborted, {}, {}, std::nullopt, std::nullopt}; }
    static CodexLogEvent progress() { return {Kind::progress, {}, {}, std::nullopt, std::nullopt}; }

    bool operator==(const CodexLogEvent&) const = default;
};

}  // namespace cobaltine
