// The hook helper as a real process against real sockets: the raw frames it writes, what it refuses to send,
// its time budget, the status-line hand-over, and the whole road through a running relay server.

#include "CobaltineKit/Relay/HookRelayServer.h"

#include "support/HookTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace cobaltine;
using namespace hooktest;
using testsupport::pollUntil;

namespace {

// Made only of hex digits and hyphens, so the helper accepts it. Its 36 bytes count towards the
// exact body lengths in EmptyInputFrameSizes, so an id of another length would change those
// numbers.
const std::string kId = "6F1C2B7A-93D4-4E0B-8A51-0C7E2D9F4B13";
// Must stay equal to the constant of the same name in the helper, because InputLimit tests exactly
// this size and one byte more.
constexpr size_t kInputLimit = 4'194'304;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would index in front of the digit table for bytes
    // from 0x80 up. Byte 0x5A gives index 5 and then 10, hence "5A".
    for (const unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Each test gets its own temporary directory and so its own socket path. Nothing listens there
// until the test creates a listener or a relay server.
class TqHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        socketPath = dir.filePath(QStringLiteral("tq.sock")).toStdString();
    }

    using Env = std::map<std::string, std::optional<std::string>>;

    // The helper's environment: a valid identity and socket, no user command, unless overridden.
    Env env(const Env& overrides = {}) const {
        Env result{{"COBALTINE_CONSOLE_ID", kId},
                   {"COBALTINE_SOCKET", socketPath},
                   {"COBALTINE_STATUSLINE_COMMAND", std::nullopt}};
        // Assignment replaces a default of the same name, also with nullopt; insert would keep the
        // default and the override would be lost.
        for (const auto& [name, value] : overrides) result[name] = value;
        return result;
    }

    // The helper's path takes argv[0], so args[0] arrives as the agent and args[1] as the mode
    // word. With holdInputOpen the helper does not see the end of its input.
    static RunResult hook(const std::vector<std::string>& args, const Env& environment, const std::string& input,
                          bool holdInputOpen = false) {
        std::vector<std::string> argv{MIRVEL_TQ_HOOK};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, environment, input, holdInputOpen);
    }

    QTemporaryDir dir;
    std::string socketPath;
};

// Spells out the body by hand instead of sharing code with the helper, so a change to the field
// order or spacing in buildFrame fails here. The id and agent go in unescaped, which works because
// the accepted character sets contain no quote or backslash. The length prefix is not included.
std::string expectedBody(const std::string& id, const std::string& agent, bool status, const std::string& payload) {
    return R"({"v":1,"consoleId":")" + id + R"(","agent":")" + agent + "\"," + (status ? R"("kind":"status",)" : "") +
           R"("payload":)" + payload + "}";
}

}  // namespace

TEST_F(TqHookTest, WritesOneFrameOfTheExactShape) {
    const std::string object = R"({"hook_event_name":"Stop","x":[1, 2]})";
    // The helper looks only at the first byte that is not blank: an object cut short passes
    // unchanged, while an array, a string or text before the object becomes null. Blanks inside
    // the object stay. The last two rows show that the mode word must match exactly and must be
    // the second argument.
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string id;
        std::string payload;
    } cases[] = {
        {{"claude"}, "", kId, "null"},
        {{"claude"}, "  \n\t" + object + "\r\n", kId, object},
        {{"claude"}, object + "   ", kId, object},
        {{"claude"}, "[1,2]", kId, "null"},
        {{"claude"}, "oops " + object, kId, "null"},
        {{"claude"}, "\"text\"", kId, "null"},
        {{"claude"}, "{\"truncated\":", kId, "{\"truncated\":"},
        {{"claude"}, " \n ", kId, "null"},
        {{"codex"}, object, "6f1c2b7a-93d4-4e0b-8a51-0c7e2d9f4b13", object},
        {{"claude", "StatusLine"}, object, kId, object},
        {{"claude", "other", "statusline"}, object, kId, object},
    };
    for (const auto& c : cases) {
        // A new listener for each case lets the check below expect exactly one connection per run.
        RawListener listener(socketPath);
        ASSERT_TRUE(listener.ok());
        const RunResult run = hook(c.args, env({{"COBALTINE_CONSOLE_ID", c.id}}), c.input);
        EXPECT_EQ(run.exitStatus, 0);
        ASSERT_TRUE(pollUntil([&] { return listener.connections().size() == 1; })) << c.input;
        // The status flag is false even for the last two cases, since their arguments do not
        // select status-line mode.
        const std::string body = expectedBody(c.id, c.args[0], false, c.payload);
        EXPECT_EQ(listener.connections()[0], lengthPrefix(uint32_t(body.size())) + body) << c.input;
    }
}

// Pins the frame sizes as plain numbers. With a 36-byte id, the agent claude and a null payload
// the body has 90 bytes, 0x5A. Status-line mode adds the 16 bytes of "kind":"status", which makes
// 106, 0x6A. The prefix is big-endian and does not count its own four bytes.
TEST_F(TqHookTest, EmptyInputFrameSizes) {
    const struct {
        std::vector<std::string> args;
        std::string prefix;
        size_t bodyLength;
    } cases[] = {
        {{"claude"}, "00 00 00 5A", 90},
        {{"claude", "statusline"}, "00 00 00 6A", 106},
    };
    for (const auto& c : cases) {
        RawListener listener(socketPath);
        ASSERT_TRUE(listener.ok());
        const RunResult run = hook(c.args, env(), "");
        EXPECT_EQ(run.exitStatus, 0);
        // Holds in status-line mode too, because env() sets no user command and the helper then
        // just exits 0.
        EXPECT_EQ(run.output, "");
        ASSERT_TRUE(pollUntil([&] { return listener.connections().size() == 1; }));
        const std::string bytes = listener.connections()[0];
        ASSERT_EQ(bytes.size(), 4 + c.bodyLength);
        EXPECT_EQ(hex(bytes.substr(0, 4)), c.prefix);
        EXPECT_EQ(bytes.substr(4), expectedBody(kId, "claude", c.args.size() > 1, "null"));
    }
}

TEST_F(TqHookTest, InvalidIdentitySendsNothingAndLeavesInputUnread) {
    const std::string object = R"({"hook_event_name":"Stop"})";
    // Each row breaks one precondition of sending and leaves the others valid. The 65-byte values
    // are one above the helper's limit of 64.
    const struct {
        const char* why;
        std::vector<std::string> args;
        TqHookTest::Env overrides;
    } cases[] = {
        {"no agent", {}, {}},
        {"upper-case agent", {"Claude"}, {}},
        {"hyphen in agent", {"cla-ude"}, {}},
        {"65-letter agent", {std::string(65, 'a')}, {}},
        {"underscore in id", {"claude"}, {{"COBALTINE_CONSOLE_ID", "6F1C2B7A_93D4"}}},
        {"65-byte id", {"claude"}, {{"COBALTINE_CONSOLE_ID", std::string(65, 'A')}}},
        {"empty id", {"claude"}, {{"COBALTINE_CONSOLE_ID", ""}}},
        {"no id", {"claude"}, {{"COBALTINE_CONSOLE_ID", std::nullopt}}},
        {"no socket", {"claude"}, {{"COBALTINE_SOCKET", std::nullopt}}},
    };
    // One listener serves all the cases, so its final count of accepted connections covers every
    // refused run at once.
    RawListener listener(socketPath);
    ASSERT_TRUE(listener.ok());
    for (const auto& c : cases) {
        // Hook mode: exits before reading its input.
        const RunResult run = hook(c.args, env(c.overrides), object, /*holdInputOpen=*/true);
        EXPECT_EQ(run.exitStatus, 0) << c.why;
        EXPECT_TRUE(run.stdinLeftUnread) << c.why;

        // Status-line mode: reads its input and still runs the user's command with it.
        std::vector<std::string> statusArgs = c.args.empty() ? std::vector<std::string>{"", "statusline"} : c.args;
        // The mode word has to be the second argument. That is why the case without an agent
        // passes an empty string in its place, which the helper refuses as well.
        if (statusArgs.size() == 1) statusArgs.push_back("statusline");
        auto overrides = c.overrides;
        // cat copies its input to its output, so equal output proves that the command received
        // every byte although nothing was sent.
        overrides["COBALTINE_STATUSLINE_COMMAND"] = "cat";
        const RunResult status = hook(statusArgs, env(overrides), object);
        EXPECT_EQ(status.exitStatus, 0) << c.why;
        EXPECT_EQ(status.output, object) << c.why;
    }
    // A 64-letter agent and a 64-byte id are still fine: one connection, after all the refusals above.
    const RunResult longest = hook({std::string(64, 'z')}, env({{"COBALTINE_CONSOLE_ID", std::string(64, 'f')}}), "");
    EXPECT_EQ(longest.exitStatus, 0);
    ASSERT_TRUE(pollUntil([&] { return listener.connections().size() == 1; }));
    // Exactly one connection, the valid one, also proves that none of the runs above connected.
    EXPECT_EQ(listener.accepted(), 1u);
    EXPECT_EQ(listener.connections()[0].substr(4),
              expectedBody(std::string(64, 'f'), std::string(64, 'z'), false, "null"));
}

TEST_F(TqHookTest, SocketPathOf103BytesConnectsAnd104IsNotTried) {
    const std::string base = dir.path().toStdString() + "/";
    // Pads the name so the whole path has 103 bytes: a base of 20 bytes gets 83 letters. The base
    // must be shorter than 103 bytes, as the subtraction is unsigned.
    const std::string at103 = base + std::string(103 - base.size(), 'p');
    const std::string at104 = at103 + "p";
    RawListener fits(at103);
    RawListener tooLong(at104);  // Linux could bind it; the helper must not try
    ASSERT_TRUE(fits.ok());
    ASSERT_TRUE(tooLong.ok());
    // Both runs exit 0, so only the listeners can tell the path that was used from the one that
    // was not.
    EXPECT_EQ(hook({"claude"}, env({{"COBALTINE_SOCKET", at103}}), "{}").exitStatus, 0);
    EXPECT_EQ(hook({"claude"}, env({{"COBALTINE_SOCKET", at104}}), "{}").exitStatus, 0);
    ASSERT_TRUE(pollUntil([&] { return fits.connections().size() == 1; }));
    EXPECT_EQ(fits.connections()[0].substr(4), expectedBody(kId, "claude", false, "{}"));
    EXPECT_EQ(tooLong.accepted(), 0u);
}

TEST_F(TqHookTest, InputLimit) {
    RawListener listener(socketPath);
    ASSERT_TRUE(listener.ok());
    // 4,194,302 blanks between two braces make exactly 4,194,304 bytes. As the braces are the
    // outermost bytes, nothing is trimmed and the payload is the full input.
    std::string largest = "{" + std::string(kInputLimit - 2, ' ') + "}";
    ASSERT_EQ(largest.size(), kInputLimit);
    const std::string body = expectedBody(kId, "claude", false, largest);
    // The helper rightly gives up when reading and sending 4 MiB takes longer than its 250 ms, which a busy
    // machine can make happen: only a run that used up that budget is tried again. A run that ended within
    // it must have sent the whole frame.
    bool sent = false;
    for (int attempt = 1; attempt <= 5 && !sent; ++attempt) {
        const RunResult run = hook({"claude"}, env(), largest);
        EXPECT_EQ(run.exitStatus, 0);
        // Every connection it opened has been read to its end.
        ASSERT_TRUE(pollUntil([&] { return listener.connections().size() == listener.accepted(); }));
        const auto connections = listener.connections();
        // Looks at the last connection because earlier attempts may have left partial frames. The
        // list is empty if the budget ran out before the helper connected.
        sent = !connections.empty() && connections.back() == lengthPrefix(uint32_t(body.size())) + body;
        if (!sent) {
            ASSERT_GE(run.elapsed, 250ms) << "attempt " << attempt << ": nothing whole sent within the budget";
        }
    }
    EXPECT_TRUE(sent);
    // The number of attempts varies, so the checks below compare with this count and not with a
    // fixed one.
    const size_t acceptedBefore = listener.accepted();

    // One byte more: nothing is sent and the user's command does not run.
    const std::string oversized = largest + " ";
    // The extra byte is a blank that trimming would remove from the payload, but the limit applies
    // to the raw input, before any trimming.
    EXPECT_EQ(hook({"claude"}, env(), oversized).exitStatus, 0);
    const RunResult status =
        hook({"claude", "statusline"}, env({{"COBALTINE_STATUSLINE_COMMAND", "echo ran"}}), oversized);
    EXPECT_EQ(status.exitStatus, 0);
    EXPECT_EQ(status.output, "");
    EXPECT_EQ(listener.accepted(), acceptedBefore);
}

TEST_F(TqHookTest, InputHeldOpenEndsTheRunWithinItsBudget) {
    RawListener listener(socketPath);
    ASSERT_TRUE(listener.ok());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"claude"}, std::vector<std::string>{"claude", "statusline"}}) {
        const RunResult run =
            hook(args, env({{"COBALTINE_STATUSLINE_COMMAND", "echo ran"}}), "{\"partial\":", /*holdInputOpen=*/true);
        // It ended on its own while its input was still open.
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output, "");
        // The bound lies below the 250 ms budget to leave some margin, yet it still shows that the
        // helper waited for more input and did not quit at once.
        EXPECT_GE(run.elapsed, 200ms);
    }
    // The identity and socket are valid here; no connection is made because the helper connects
    // only after it has read its input to the end.
    EXPECT_EQ(listener.accepted(), 0u);
}

TEST_F(TqHookTest, NoRelayListening) {
    // No listener was created, so connecting fails at once, and the helper ignores that failure.
    EXPECT_EQ(hook({"claude"}, env(), "{}").exitStatus, 0);
    // The refused connection does not hold up the user's command.
    const RunResult status =
        hook({"claude", "statusline"}, env({{"COBALTINE_STATUSLINE_COMMAND", "printf shown"}}), "{}");
    EXPECT_EQ(status.exitStatus, 0);
    EXPECT_EQ(status.output, "shown");
}

TEST_F(TqHookTest, HookMessageThroughARunningRelay) {
    Collector collector;
    HookRelayServer server(QString::fromStdString(socketPath), collector.onMessage(), collector.onStatus());
    server.start();
    const std::string input =
        R"({"session_id":"0b3c6f9e-1d2a","hook_event_name":"Notification","notification_type":"permission_prompt",)"
        R"("message":"Claude needs your permission to use Bash","cwd":"/tmp"})"
        "\n";
    const RunResult run = hook({"claude"}, env(), input);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
    ASSERT_TRUE(pollUntil([&] { return collector.count() == 1; }));
    // Leaves time for a second message to arrive, so the next check would notice a duplicate.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(collector.count(), 1u);
    const HookMessage message = collector.hookMessages().at(0);
    // Compares parsed ids, not text, so the letter case of the id plays no part.
    EXPECT_EQ(message.consoleId, QUuid::fromString(QString::fromStdString(kId)));
    EXPECT_EQ(message.agent, QStringLiteral("claude"));
    EXPECT_EQ(message.event.name, QStringLiteral("Notification"));
    EXPECT_EQ(message.event.sessionId, QStringLiteral("0b3c6f9e-1d2a"));
    EXPECT_EQ(message.event.notificationType, QStringLiteral("permission_prompt"));
    EXPECT_EQ(message.event.message, QStringLiteral("Claude needs your permission to use Bash"));
}

TEST_F(TqHookTest, StatusLineThroughARunningRelayThenTheUsersCommand) {
    Collector collector;
    HookRelayServer server(QString::fromStdString(socketPath), collector.onMessage(), collector.onStatus());
    server.start();
    const std::string input =
        R"({"model":{"display_name":"Opus"},"rate_limits":{"five_hour":{"used_percentage":41.6,"resets_at":1767225600}}})"
        "\n";
    // The command sees exactly the helper's input, not its own variable, and its status becomes the helper's.
    const std::string command =
        R"(cat; printf '[%s|%s]' "${COBALTINE_STATUSLINE_COMMAND-unset}" "$COBALTINE_CONSOLE_ID"; exit 7)";
    // The status 7 can come only from the command, since the helper's own exits all use 0.
    const RunResult run = hook({"claude", "statusline"}, env({{"COBALTINE_STATUSLINE_COMMAND", command}}), input);
    EXPECT_EQ(run.exitStatus, 7);
    // The command gets the raw input with its final newline, whereas the frame's payload is
    // trimmed. The shell prints "unset" only if the variable is absent, not if it is merely empty,
    // so this proves its removal.
    EXPECT_EQ(run.output, input + "[unset|" + kId + "]");
    ASSERT_TRUE(pollUntil([&] { return collector.count() == 1; }));
    const auto statuses = collector.statusMessages();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].consoleId, QUuid::fromString(QString::fromStdString(kId)));
    // The 41.6 percent sent is expected as the whole number 42, and resets_at is read as seconds
    // since the epoch in UTC.
    EXPECT_EQ(statuses[0].snapshot.fiveHour, UsageWindow(42, QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC)));

    // With its input closed at once the command reads nothing (the frame carries a null payload).
    const RunResult empty =
        hook({"claude", "statusline"}, env({{"COBALTINE_STATUSLINE_COMMAND", "wc -c; exit 3"}}), "");
    EXPECT_EQ(empty.exitStatus, 3);
    // Trimmed because wc ends its count with a newline and may pad it with blanks.
    EXPECT_EQ(QByteArray::fromStdString(empty.output).trimmed(), QByteArray("0"));
}
