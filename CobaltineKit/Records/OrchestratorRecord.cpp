/*
 * Converts orchestrator cards and their log lines to and from JSON, and keeps the log short as
 * lines are added. A card is strict about its identity, name and frame but tolerant about its log,
 * where one bad line does not cost the whole card. Unknown members of a card are carried in extra;
 * those of a log line are not.
 */
#include "CobaltineKit/Records/OrchestratorRecord.h"

namespace cobaltine {

// These texts are the stored form of a kind. A new kind needs a case here and an entry in
// allOrchestratorLogLineKinds, since reading matches against that list.
QString rawValue(OrchestratorLogLine::Kind kind) {
    switch (kind) {
    case OrchestratorLogLine::Kind::you: return QStringLiteral("you");
    case OrchestratorLogLine::Kind::sent: return QStringLiteral("sent");
    case OrchestratorLogLine::Kind::ai: return QStringLiteral("ai");
    case OrchestratorLogLine::Kind::error: return QStringLiteral("error");
    case OrchestratorLogLine::Kind::info: return QStringLiteral("info");
    }
    return {};
}

template <>
std::optional<OrchestratorLogLine::Kind> fromRawValue<OrchestratorLogLine::Kind>(QStringView raw) {
    return matchRawValue(allOrchestratorLogLineKinds, raw);
}

JsonResult<OrchestratorLogLine> OrchestratorLogLine::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    OrchestratorLogLine line;
    line.at = in.required<QDateTime>(u"at");
    line.kind = in.required<Kind>(u"kind");
    line.text = in.required<QString>(u"text");
    return in.finish(std::move(line));
}

JsonResult<QJsonObject> OrchestratorLogLine::toJson() const {
    JsonObjectWriter out;
    out.put(u"at", at);
    out.put(u"kind", kind);
    out.put(u"text", text);
    return out.finish();
}

void OrchestratorRecord::appendLog(OrchestratorLogLine line) {
    const qsizetype before = log.size();
    log.append(std::move(line));
    // The line is already appended, so the log holds before + 1 lines and the removal leaves
    // exactly maxLogLines. With 50 lines before, 1 is removed from 51; with 80 before, 31 are
    // removed from 81.
    if (before >= maxLogLines) log.remove(0, before - (maxLogLines - 1));
}

const QSet<QString>& OrchestratorRecord::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("id"),
                                    QStringLiteral("name"),
                                    QStringLiteral("frame"),
                                    QStringLiteral("linkedTeamIds"),
                                    QStringLiteral("linkedConsoleIds"),
                                    QStringLiteral("log")};
    return keys;
}

JsonResult<OrchestratorRecord> OrchestratorRecord::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    OrchestratorRecord record;
    record.id = in.required<QUuid>(u"id");
    record.name = in.required<QString>(u"name");
    record.frame = in.required<BoardRect>(u"frame");
    // The ids are not checked against the teams on the board, so users of these links must expect
    // some that match no team.
    record.linkedTeamIds = in.optional<QList<QUuid>>(u"linkedTeamIds").value_or(QList<QUuid>{});
    record.linkedConsoleIds = in.optional<QList<QUuid>>(u"linkedConsoleIds").value_or(QList<QUuid>{});
    QList<JSONValue> droppedLines;  // unreadable log lines are not kept
    // droppedLines is discarded on return, so the next save writes the log without the unreadable
    // lines. The length is not limited here: a longer log stays whole until appendLog runs.
    record.log = in.lossyList<OrchestratorLogLine>(u"log", droppedLines);
    record.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(record));
}

JsonResult<QJsonObject> OrchestratorRecord::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put(u"id", id);
    out.put(u"name", name);
    out.put(u"frame", frame);
    out.put(u"linkedTeamIds", linkedTeamIds);
    out.put(u"linkedConsoleIds", linkedConsoleIds);
    out.put(u"log", log);
    return out.finish();
}

}  // namespace cobaltine
