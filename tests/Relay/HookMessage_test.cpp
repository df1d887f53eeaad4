/*
 * Tests the two decoders that turn the bytes of a relay message into either a hook event or a
 * status line snapshot. Each returns an optional, so a body that does not fit gives nothing
 * instead of an error. A large table sends every body through both decoders to show where the line
 * between the two kinds runs. The remaining tests look inside accepted messages: which fields are
 * read, which faults only empty a field, and which session identities are let through.
 */
#include "CobaltineKit/Relay/HookMessage.h"
#include "CobaltineKit/Agents/SessionIdentity.h"

#include <gtest/gtest.h>

using namespace cobaltine;

namespace {

const char* const kMessageId = "6F1C2B7A-93D4-4E0B-8A51-0C7E2D9F4B13";

// Each ID in the text becomes the UUID above. The match is case-sensitive, so the "Id" in the
// member name consoleId stays as it is.
QByteArray body(const char* text) { return QByteArray(text).replace("ID", kMessageId); }

// One value per body, so the table cannot even describe a body that both decoders accept.
enum class Accepts { none, hook, status };

}  // namespace

TEST(HookMessage, EachBodyDecodesToAtMostOneKind) {
    // The version is compared as a number: 1.0 counts as 1, but 1.5 and the string "1" do not. The
    // two kinds differ in strictness. A hook may name "codex" or even an empty agent but needs a
    // string hook_event_name in its payload, while a status message is refused for "codex" and
    // takes an empty payload object. A null "kind" still counts as present.
    const struct {
        const char* body;
        Accepts accepts;
    } cases[] = {
        {R"({"v":1,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::hook},
        {R"({"v":1.0,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::hook},
        {R"({"v":1,"consoleId":"ID","agent":"codex","payload":{"hook_event_name":"Stop"}})", Accepts::hook},
        {R"({"v":1,"consoleId":"ID","agent":"","payload":{"hook_event_name":"Stop"}})", Accepts::hook},
        {R"({"x":[1],"v":1,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop","y":{}}})",
         Accepts::hook},
        {R"({"v":1,"consoleId":"6f1c2b7a-93d4-4e0b-8a51-0c7e2d9f4b13","agent":"claude","payload":{"hook_event_name":"Stop"}})",
         Accepts::hook},
        {R"({"v":1,"consoleId":"ID","agent":"claude","kind":"status","payload":{}})", Accepts::status},
        {R"({"v":1.0,"consoleId":"ID","agent":"claude","kind":"status","payload":{"hook_event_name":"Stop"}})",
         Accepts::status},
        // Version.
        {R"({"v":2,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::none},
        {R"({"v":1.5,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::none},
        {R"({"v":"1","consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::none},
        {R"({"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::none},
        {R"({"v":2,"consoleId":"ID","agent":"claude","kind":"status","payload":{}})", Accepts::none},
        {R"({"consoleId":"ID","agent":"claude","kind":"status","payload":{}})", Accepts::none},
        // Kind: any kind makes it no hook message; only "status" makes a status message.
        {R"({"v":1,"consoleId":"ID","agent":"claude","kind":"hook","payload":{"hook_event_name":"Stop"}})",
         Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":"claude","kind":null,"payload":{"hook_event_name":"Stop"}})",
         Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":"claude","kind":"Status","payload":{}})", Accepts::none},
        // Agents.
        {R"({"v":1,"consoleId":"ID","agent":"codex","kind":"status","payload":{}})", Accepts::none},
        {R"({"v":1,"consoleId":"ID","kind":"status","payload":{}})", Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":7,"payload":{"hook_event_name":"Stop"}})", Accepts::none},
        {R"({"v":1,"consoleId":"ID","payload":{"hook_event_name":"Stop"}})", Accepts::none},
        // Console identities.
        {R"({"v":1,"consoleId":"not-a-uuid","agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::none},
        {R"({"v":1,"consoleId":"{6F1C2B7A-93D4-4E0B-8A51-0C7E2D9F4B13}","agent":"claude","payload":{"hook_event_name":"Stop"}})",
         Accepts::none},
        {R"({"v":1,"consoleId":"6F1C2B7A93D44E0B8A510C7E2D9F4B13","agent":"claude","kind":"status","payload":{}})",
         Accepts::none},
        {R"({"v":1,"consoleId":42,"agent":"claude","payload":{"hook_event_name":"Stop"}})", Accepts::none},
        {R"({"v":1,"agent":"claude","kind":"status","payload":{}})", Accepts::none},
        // Payloads.
        {R"({"v":1,"consoleId":"ID","agent":"claude","payload":null})", Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":"claude","kind":"status","payload":null})", Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":"claude","kind":"status","payload":[]})", Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":"claude","payload":{}})", Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":3}})", Accepts::none},
        // Not an object at all.
        {R"([{"v":1,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"}}])", Accepts::none},
        {R"({"v":1,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop"})", Accepts::none},
        {"", Accepts::none},
        {"null", Accepts::none},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = body(c.body);
        // Both decoders get the same bytes, so a body meant for one of them is also shown to be
        // refused by the other.
        const bool hook = HookMessageDecoder::decode(bytes).has_value();
        const bool status = StatusLineMessageDecoder::decode(bytes).has_value();
        EXPECT_EQ(hook, c.accepts == Accepts::hook) << c.body;
        EXPECT_EQ(status, c.accepts == Accepts::status) << c.body;
    }
}

TEST(HookMessage, HookFieldsAreReadAndMistypedOptionalsLeftEmpty) {
    const auto message = HookMessageDecoder::decode(body(R"({"v":1,"consoleId":"ID","agent":"claude","payload":{
        "hook_event_name":"Notification","session_id":"abc-123","notification_type":"permission_prompt",
        "tool_name":"Bash","last_assistant_message":"Done.","error":"rate_limit","source":"resume",
        "message":"Claude needs your permission"}})"));
    // The checks below dereference the optional, so the test has to stop here if nothing was
    // decoded.
    ASSERT_TRUE(message);
    EXPECT_EQ(message->consoleId, QUuid::fromString(QLatin1String(kMessageId)));
    EXPECT_EQ(message->agent, QStringLiteral("claude"));
    // One complete event is compared, with a different text in each field, so a value that ends up
    // in the wrong field is noticed.
    HookEvent expected;
    expected.name = QStringLiteral("Notification");
    expected.sessionId = QStringLiteral("abc-123");
    expected.notificationType = QStringLiteral("permission_prompt");
    expected.toolName = QStringLiteral("Bash");
    expected.lastAssistantMessage = QStringLiteral("Done.");
    expected.error = QStringLiteral("rate_limit");
    expected.source = QStringLiteral("resume");
    expected.message = QStringLiteral("Claude needs your permission");
    EXPECT_EQ(message->event, expected);

    // Here the wrong types sit in optional fields. They are treated as if absent, and the number
    // 42 is not turned into the text "42". Only hook_event_name is strict: with a number there,
    // the table above expects no message at all.
    const auto sparse = HookMessageDecoder::decode(body(R"({"v":1,"consoleId":"ID","agent":"claude","payload":{
        "hook_event_name":"Stop","session_id":42,"notification_type":null,"tool_name":{},"error":["x"],
        "source":true}})"));
    ASSERT_TRUE(sparse);
    HookEvent onlyName;
    onlyName.name = QStringLiteral("Stop");
    EXPECT_EQ(sparse->event, onlyName);
}

TEST(HookMessage, UnsafeSessionIdentityIsEmptiedButTheMessageCounts) {
    for (const char* sessionId : {"../../etc", "a/b", "-rf", "", "a..b", ".hidden", "a b", "x;rm"}) {
        // The @@ marker is filled in after body() has placed the UUID. None of the identities has
        // a quote or a backslash, so the text remains valid JSON and only the identity rule is
        // tested.
        const QByteArray bytes =
            body(R"({"v":1,"consoleId":"ID","agent":"claude","payload":{"hook_event_name":"Stop","session_id":"@@"}})")
                .replace("@@", sessionId);
        const auto message = HookMessageDecoder::decode(bytes);
        // The event still arrives without its session, so a caller must expect a named event whose
        // sessionId is empty.
        ASSERT_TRUE(message) << sessionId;
        EXPECT_EQ(message->event.sessionId, std::nullopt) << sessionId;
        EXPECT_EQ(message->event.name, QStringLiteral("Stop"));
    }
}

TEST(HookMessage, SessionIdentityRule) {
    EXPECT_TRUE(isValidSessionId(QStringLiteral("0b3c6f9e-1d2a-4c5b-9e8f-7a6b5c4d3e2f")));
    EXPECT_TRUE(isValidSessionId(QStringLiteral("a")));
    // Dots, underscores and hyphens are allowed after the first character, as long as two dots do
    // not meet.
    EXPECT_TRUE(isValidSessionId(QStringLiteral("Z9._-x.y")));
    // The length limit is 128 characters, tested on both sides.
    EXPECT_TRUE(isValidSessionId(QString(128, QLatin1Char('a'))));
    EXPECT_FALSE(isValidSessionId(QString(129, QLatin1Char('a'))));
    // The first character has to be a letter or digit, so ".", "_a" and "-a" fail. The last entry
    // ends in an accented letter, which shows that letters outside ASCII are not accepted.
    for (const char* bad : {"", ".", "_a", "-a", "a..", "a/b", "a\\b", "a\nb", "a\u00e9"})
        EXPECT_FALSE(isValidSessionId(QString::fromUtf8(bad))) << bad;
    // acceptedSessionId applies the rule as a filter: a good identity comes back unchanged, a bad
    // one gives an empty optional.
    EXPECT_EQ(acceptedSessionId(QStringLiteral("ok")), QStringLiteral("ok"));
    EXPECT_EQ(acceptedSessionId(QStringLiteral("../x")), std::nullopt);
}

TEST(HookMessage, StatusLineMessageCarriesTheParsedSnapshot) {
    const auto message = StatusLineMessageDecoder::decode(body(R"({"v":1,"consoleId":"ID","agent":"claude",
        "kind":"status","payload":{"model":{"id":"x"},"rate_limits":{"five_hour":{"used_percentage":37.4}}}})"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->consoleId, QUuid::fromString(QLatin1String(kMessageId)));
    // The used percentage 37.4 is held as the whole number 37. The payload says nothing about the
    // other values, so they stay empty, and its "model" member leaves no trace in the snapshot.
    EXPECT_EQ(message->snapshot, UsageSnapshot(UsageWindow(37, std::nullopt), std::nullopt, {}));

    // A payload without rate limits is still a valid message. Callers have to ask hasAnyWindow()
    // and cannot take the arrival of a message as proof that it holds usage figures.
    const auto empty = StatusLineMessageDecoder::decode(
        body(R"({"v":1,"consoleId":"ID","agent":"claude","kind":"status","payload":{"cwd":"/tmp"}})"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->snapshot.hasAnyWindow());
}
