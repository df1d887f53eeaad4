#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/BoardRect.h"
#include "CobaltineKit/Records/ConsoleState.h"

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace cobaltine {

// Everything about one console that survives a restart; one element of a workspace's "consoles".
//
// Reading is strict except where noted: a required member must be present, not null and of the
// right kind; an optional member may be absent or null but fails the record when it holds the
// wrong kind. `lastState` and `claudeAccountId` are lenient: any problem gives the fallback, and
// the unusable value is dropped on the next save.
//
// Writing: `sessionId` and `permissionMode` are always written (JSON null for none);
// `resumeSessionId`, `teamId` and `claudeAccountId` only when present.
struct ConsoleRecord {
    static inline const QString defaultColorDot = QStringLiteral("#e8a33c");

    QUuid id;                                      // required
    AgentKind agent = AgentKind::claude;           // required
    QString name;                                  // required
    QString colorDot = defaultColorDot;            // absent or null: "#e8a33c"
    BoardRect frame;                               // required
    QString cwd;                                   // required
    std::optional<QString> sessionId;              // optional
    std::optional<PermissionMode> permissionMode;  // optional; none: the agent's own default
    QDateTime createdAt;                           // required
    ConsoleState lastState = ConsoleState::ready;  // lenient: falls back to ready
    std::optional<QString> resumeSessionId;        // optional
    std::optional<QUuid> teamId;                   // optional
    std::optional<QUuid> claudeAccountId;          // lenient: falls back to none (the user's own sign-in)
    JSONValue::Object extra;

    // A copy on `account` when the console runs Claude Code; any other agent gets none.
    ConsoleRecord withClaudeAccount(const std::optional<QUuid>& account) const;

    static const QSet<QString>& knownKeys();  // the thirteen member names above
    static JsonResult<ConsoleRecord> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const ConsoleRecord&) const = default;
};

}  // namespace cobaltine
