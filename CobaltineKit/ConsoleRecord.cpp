/*
 * Converts a console's record to and from JSON and makes copies of it with another account.
 * Reading pulls the fields out of one reader and leaves it to finish to return the record or an
 * error; writing mirrors it key for key. Keys outside the known set are collected in extra and
 * written back, so that loading and saving a record does not lose them.
 */
#include "CobaltineKit/ConsoleRecord.h"

namespace cobaltine {

// Leaves this record untouched and returns a changed copy. Only a claude console keeps the
// account: for codex or zsh the copy's account is cleared even when one is passed.
ConsoleRecord ConsoleRecord::withClaudeAccount(const std::optional<QUuid>& account) const {
    ConsoleRecord copy = *this;
    copy.claudeAccountId = agent == AgentKind::claude ? account : std::nullopt;
    return copy;
}

// Has to list each key that fromJson reads, or that key would be taken for an extra one too. Built
// once, on first use.
const QSet<QString>& ConsoleRecord::knownKeys() {
    static const QSet<QString> keys{
        QStringLiteral("id"),        QStringLiteral("agent"),           QStringLiteral("name"),
        QStringLiteral("colorDot"),  QStringLiteral("frame"),           QStringLiteral("cwd"),
        QStringLiteral("sessionId"), QStringLiteral("permissionMode"),  QStringLiteral("createdAt"),
        QStringLiteral("lastState"), QStringLiteral("resumeSessionId"), QStringLiteral("teamId"),
        QStringLiteral("claudeAccountId")};
    return keys;
}

JsonResult<ConsoleRecord> ConsoleRecord::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    ConsoleRecord record;
    record.id = in.required<QUuid>("id");
    record.agent = in.required<AgentKind>("agent");
    record.name = in.required<QString>("name");
    record.colorDot = in.optional<QString>("colorDot").value_or(defaultColorDot);
    record.frame = in.required<BoardRect>("frame");
    record.cwd = in.required<QString>("cwd");
    record.sessionId = in.optional<QString>("sessionId");
    record.permissionMode = in.optional<PermissionMode>("permissionMode");
    record.createdAt = in.required<QDateTime>("createdAt");
    // When no state comes back, the console counts as ready.
    record.lastState = in.lenient<ConsoleState>("lastState").value_or(ConsoleState::ready);
    record.resumeSessionId = in.optional<QString>("resumeSessionId");
    record.teamId = in.optional<QUuid>("teamId");
    record.claudeAccountId = in.lenient<QUuid>("claudeAccountId");
    record.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(record));
}

JsonResult<QJsonObject> ConsoleRecord::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put("id", id);
    out.put("agent", agent);
    out.put("name", name);
    out.put("colorDot", colorDot);
    out.put("frame", frame);
    out.put("cwd", cwd);
    out.putOrNull("sessionId", sessionId);
    out.putOrNull("permissionMode", permissionMode);
    out.put("createdAt", createdAt);
    out.put("lastState", lastState);
    out.putIfPresent("resumeSessionId", resumeSessionId);
    out.putIfPresent("teamId", teamId);
    out.putIfPresent("claudeAccountId", claudeAccountId);
    return out.finish();
}

}  // namespace cobaltine
