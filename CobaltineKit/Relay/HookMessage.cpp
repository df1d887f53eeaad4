/*
 * Decodes the JSON bodies of relay frames into hook messages and status-line messages. The byte
 * overloads parse the body and pass the object to the object overloads, which check the envelope
 * of version, console and payload before building a result. The "kind" key separates the two: one
 * decoder refuses it and the other demands the value "status", so no body decodes as both.
 */
#include "CobaltineKit/Relay/HookMessage.h"

#include "CobaltineKit/Agents/SessionIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace cobaltine {

namespace {

const QLatin1String kVersion("v");
const QLatin1String kKind("kind");
const QLatin1String kAgent("agent");
const QLatin1String kConsoleId("consoleId");
const QLatin1String kPayload("payload");

// A missing version is undefined and the text "1" is a string, so neither passes; 1 and 1.0 both
// do, as JSON has a single number type.
bool isVersionOne(const QJsonObject& object) {
    const QJsonValue v = object.value(kVersion);
    return v.isDouble() && v.toDouble() == 1.0;
}

bool isHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only the plain 8-4-4-4-12 form; QUuid alone would also take braces.
std::optional<QUuid> parseConsoleId(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    // 32 hexadecimal digits and 4 dashes.
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPlace ? c != '-' : !isHexDigit(c)) return std::nullopt;
    }
    return QUuid::fromString(text);
}

// A missing key, null or a value of another type all read as absent, while an empty string counts
// as present.
std::optional<QString> optionalString(const QJsonObject& payload, QLatin1String key) {
    const QJsonValue value = payload.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

}  // namespace

std::optional<QJsonObject> parseFrameBody(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

namespace HookMessageDecoder {

std::optional<HookMessage> decode(const QByteArray& body) {
    const std::optional<QJsonObject> object = parseFrameBody(body);
    return object ? decode(*object) : std::nullopt;
}

std::optional<HookMessage> decode(const QJsonObject& object) {
    // The mere presence of "kind" is enough to refuse the body, even when its value is null.
    if (!isVersionOne(object) || object.contains(kKind)) return std::nullopt;
    const std::optional<QUuid> consoleId = parseConsoleId(object.value(kConsoleId));
    if (!consoleId) return std::nullopt;
    const QJsonValue agent = object.value(kAgent);
    if (!agent.isString()) return std::nullopt;
    const QJsonValue payloadValue = object.value(kPayload);
    if (!payloadValue.isObject()) return std::nullopt;
    const QJsonObject payload = payloadValue.toObject();
    const QJsonValue name = payload.value(QLatin1String("hook_event_name"));
    // The event name is the only payload member a hook message must have; the ones read below may
    // be missing or of the wrong type without losing the message.
    if (!name.isString()) return std::nullopt;

    HookEvent event;
    event.name = name.toString();
    // An identity that is not accepted leaves only this field empty; the event itself is still
    // delivered.
    if (const auto sessionId = optionalString(payload, QLatin1String("session_id")))
        event.sessionId = acceptedSessionId(*sessionId);
    event.notificationType = optionalString(payload, QLatin1String("notification_type"));
    event.toolName = optionalString(payload, QLatin1String("tool_name"));
    event.lastAssistantMessage = optionalString(payload, QLatin1String("last_assistant_message"));
    event.error = optionalString(payload, QLatin1String("error"));
    event.source = optionalString(payload, QLatin1String("source"));
    event.message = optionalString(payload, QLatin1String("message"));
    // The agent may be any string here, unlike in the status-line decoder, which takes only one
    // name.
    return HookMessage{*consoleId, agent.toString(), std::move(event)};
}

}  // namespace HookMessageDecoder

namespace StatusLineMessageDecoder {

std::optional<StatusLineMessage> decode(const QByteArray& body) {
    const std::optional<QJsonObject> object = parseFrameBody(body);
    return object ? decode(*object) : std::nullopt;
}

std::optional<StatusLineMessage> decode(const QJsonObject& object) {
    if (!isVersionOne(object)) return std::nullopt;
    // A missing kind is undefined rather than a string, so an ordinary hook body is turned away
    // here.
    const QJsonValue kind = object.value(kKind);
    if (!kind.isString() || kind.toString() != QLatin1String("status")) return std::nullopt;
    const QJsonValue agent = object.value(kAgent);
    if (!agent.isString() || agent.toString() != QLatin1String("claude")) return std::nullopt;
    const std::optional<QUuid> consoleId = parseConsoleId(object.value(kConsoleId));
    if (!consoleId) return std::nullopt;
    const QJsonValue payload = object.value(kPayload);
    if (!payload.isObject()) return std::nullopt;
    // The payload's members are not checked here; reading the usage out of them is left to
    // UsageSnapshot::parse.
    return StatusLineMessage{*consoleId, UsageSnapshot::parse(payload.toObject())};
}

}  // namespace StatusLineMessageDecoder

}  // namespace cobaltine
