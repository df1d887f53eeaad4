#pragma once

#include "CobaltineKit/Records/BoardRect.h"

#include <QDateTime>
#include <QUuid>

#include <array>

namespace cobaltine {

// One line of an orchestrator's log. "at", "kind" and "text" are all required; other members are
// ignored and not kept.
struct OrchestratorLogLine {
    enum class Kind { you, sent, ai, error, info };

    QDateTime at;
    Kind kind = Kind::info;
    QString text;

    static JsonResult<OrchestratorLogLine> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const OrchestratorLogLine&) const = default;
};

inline constexpr std::array<OrchestratorLogLine::Kind, 5> allOrchestratorLogLineKinds{
    OrchestratorLogLine::Kind::you, OrchestratorLogLine::Kind::sent, OrchestratorLogLine::Kind::ai,
    OrchestratorLogLine::Kind::error, OrchestratorLogLine::Kind::info};

QString rawValue(OrchestratorLogLine::Kind kind);
template <>
std::optional<OrchestratorLogLine::Kind> fromRawValue<OrchestratorLogLine::Kind>(QStringView raw);

// One orchestrator card. "id", "name" and "frame" are required; the link arrays are optional
// (every element must be a UUID); "log" is read line by line and unreadable lines are dropped.
// Everything is always written, empty arrays included.
struct OrchestratorRecord {
    static constexpr qsizetype maxLogLines = 50;

    QUuid id;
    QString name;
    BoardRect frame;
    QList<QUuid> linkedTeamIds;
    QList<QUuid> linkedConsoleIds;
    QList<OrchestratorLogLine> log;  // oldest first
    JSONValue::Object extra;

    // Appends `line` and keeps only the latest 50 lines (a longer loaded log is cut at once).
    void appendLog(OrchestratorLogLine line);

    static const QSet<QString>& knownKeys();
    static JsonResult<OrchestratorRecord> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const OrchestratorRecord&) const = default;
};

}  // namespace cobaltine
