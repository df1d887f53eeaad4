#pragma once

#include "CobaltineKit/Agents/UsageSnapshot.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace cobaltine {

// One Claude Code hook event, as the hook input object named it.
struct HookEvent {
    QString name;
    std::optional<QString> sessionId;  // only a valid session identity; anything else reads as absent
    std::optional<QString> notificationType;
    std::optional<QString> toolName;
    std::optional<QString> lastAssistantMessage;
    std::optional<QString> error;
    std::optional<QString> source;
    std::optional<QString> message;

    bool operator==(const HookEvent& other) const = default;
};

// A hook that ran in a console. `agent` is the agent name the hook helper was started with, as given.
struct HookMessage {
    QUuid consoleId;
    QString agent;
    HookEvent event;

    bool operator==(const HookMessage& other) const = default;
};

// One call of a console's status-line command, reduced to the usage it reported.
struct StatusLineMessage {
    QUuid consoleId;
    UsageSnapshot snapshot;

    bool operator==(const StatusLineMessage& other) const = default;
};

// Frame bodies of the hook relay. Both decoders are pure and never fail otherwise than by giving nothing;
// a body with a "kind" key is never a hook message, and a status-line body always has one.
namespace HookMessageDecoder {
std::optional<HookMessage> decode(const QByteArray& body);
// The same for a body already parsed with parseFrameBody, so that a reader trying both decoders parses once.
std::optional<HookMessage> decode(const QJsonObject& body);
}  // namespace HookMessageDecoder

namespace StatusLineMessageDecoder {
std::optional<StatusLineMessage> decode(const QByteArray& body);
std::optional<StatusLineMessage> decode(const QJsonObject& body);
}  // namespace StatusLineMessageDecoder

// The top-level object of a frame body, or nothing when the body is not JSON or not an object.
std::optional<QJsonObject> parseFrameBody(const QByteArray& body);

}  // namespace cobaltine
