/*
 * Moves a console record into and out of its JSON object. Both directions go through a reader or
 * writer that remembers the first failure, so the members are listed straight down and only
 * finish() decides between a result and an error. Names outside knownKeys() are carried in `extra`
 * from reading to writing, which lets members unknown to this code survive a load and save.
 */
#include "CobaltineKit/Records/ConsoleRecord.h"

namespace cobaltine {

ConsoleRecord ConsoleRecord::withClaudeAccount(const std::optional<QUuid>& account) const {
    ConsoleRecord copy = *this;
    // An account passed in for another agent is dropped without an error, and so is one the record
    // already held.
    copy.claudeAccountId = agent == AgentKind::claude ? account : std::nullopt;
    return copy;
}

const QSet<QString>& ConsoleRecord::knownKeys() {
    // Must match the names used in fromJson and toJson. Were "teamId" left out, it would also be
    // kept in `extra`, and clearing teamId would not remove it: the old value would be written
    // back from there.
    static const QSet<QString> keys{QStringLiteral("id"),
                                    QStringLiteral("agent"),
                                    QStringLiteral("name"),
                                    QStringLiteral("colorDot"),
                                    QStringLiteral("frame"),
                                    QStringLiteral("cwd"),
                                    QStringLiteral("sessionId"),
                                    QStringLiteral("permissionMode"),
                                    QStringLiteral("createdAt"),
                                    QStringLiteral("lastState"),
                                    QStringLiteral("resumeSessionId"),
                                    QStringLiteral("teamId"),
                                    QStringLiteral("claudeAccountId")};
    return keys;
}

JsonResult<ConsoleRecord> ConsoleRecord::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    ConsoleRecord record;
    record.id = in.required<QUuid>(u"id");
    record.agent = in.required<AgentKind>(u"agent");
    record.name = in.required<QString>(u"name");
    record.colorDot = in.optional<QString>(u"colorDot").value_or(defaultColorDot);
    record.frame = in.required<BoardRect>(u"frame");
    record.cwd = in.required<QString>(u"cwd");
    record.sessionId = in.optional<QString>(u"sessionId");
    record.permissionMode = in.optional<PermissionMode>(u"permissionMode");
    record.createdAt = in.required<QDateTime>(u"createdAt");
    // An unknown text such as "paused" gives ready here instead of losing the whole record.
    record.lastState = in.lenient<ConsoleState>(u"lastState").value_or(ConsoleState::ready);
    record.resumeSessionId = in.optional<QString>(u"resumeSessionId");
    record.teamId = in.optional<QUuid>(u"teamId");
    record.claudeAccountId = in.lenient<QUuid>(u"claudeAccountId");
    record.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(record));
}

JsonResult<QJsonObject> ConsoleRecord::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put(u"id", id);
    out.put(u"agent", agent);
    out.put(u"name", name);
    out.put(u"colorDot", colorDot);
    out.put(u"frame", frame);
    out.put(u"cwd", cwd);
    out.putOrNull(u"sessionId", sessionId);
    out.putOrNull(u"permissionMode", permissionMode);
    out.put(u"createdAt", createdAt);
    out.put(u"lastState", lastState);
    out.putIfPresent(u"resumeSessionId", resumeSessionId);
    out.putIfPresent(u"teamId", teamId);
    out.putIfPresent(u"claudeAccountId", claudeAccountId);
    return out.finish();
}

}  // namespace cobaltine
