/*
 * Checks the functions that find Codex rollout logs on disk and decode them. The lookup starts
 * from a sessions root and goes either by session id or by the newest day folders. File readers
 * such as firstLine, forEachLine and firstTurn take a path and stop at a read limit, while meta,
 * event, timestamp and userPrompt decode one line and touch no file. The closing case combines
 * both groups while a second thread is still writing the log.
 */
#include "CobaltineKit/Agents/CodexRollout.h"

#include "support/EnvGuard.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

using cobaltine::CodexLogEvent;
using cobaltine::CodexRollout;
using cobaltine::CodexRolloutMeta;
using testsupport::setModified;
using testsupport::writeBytes;

namespace {

const char* const kSession = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Returns the line without its line feed. Cases that write a file add it, while the decoders take
// the bare line.
QByteArray metaLine(const QByteArray& id, const QByteArray& cwd = "/work/app") {
    return R"({"timestamp":"2025-06-01T10:00:00.000Z","type":"session_meta","payload":{"id":")" + id + R"(","cwd":")" +
           cwd + R"(","source":"cli"}})";
}

// The timestamp goes in unchecked, so a case can pass one that cannot be read, such as "soon".
QByteArray taskStartedLine(const QByteArray& timestamp) {
    return R"({"timestamp":")" + timestamp + R"(","type":"event_msg","payload":{"type":"task_started"}})";
}

}  // namespace

TEST(CodexRollout, SessionsRootFollowsCodexHome) {
    const testsupport::EnvGuard guard("CODEX_HOME");
    qputenv("CODEX_HOME", "/opt/codex-home");
    EXPECT_EQ(CodexRollout::defaultSessionsRoot(), QStringLiteral("/opt/codex-home/sessions"));
    // An empty variable is not the same as an unset one: it is taken as a relative path, which
    // leaves the current folder plus "/sessions".
    qputenv("CODEX_HOME", "");
    EXPECT_EQ(CodexRollout::defaultSessionsRoot(), QDir::currentPath() + QStringLiteral("/sessions"));
    // A relative value is resolved against the current folder, so the result is absolute.
    qputenv("CODEX_HOME", "rel/home");
    EXPECT_EQ(CodexRollout::defaultSessionsRoot(), QDir::currentPath() + QStringLiteral("/rel/home/sessions"));
    // Only with the variable unset does the root fall back to the home folder.
    qunsetenv("CODEX_HOME");
    EXPECT_EQ(CodexRollout::defaultSessionsRoot(), QDir::homePath() + QStringLiteral("/.codex/sessions"));
}

TEST(CodexRollout, FileForSessionTakesTheLatestModifiedMatchAtAnyDepth) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString older =
        root.filePath(QStringLiteral("2025/06/01/rollout-2025-06-01T10-00-00-%1.jsonl").arg(kSession));
    const QString newer =
        root.filePath(QStringLiteral("2025/06/02/rollout-2025-06-02T09-00-00-%1.jsonl").arg(kSession));
    writeBytes(older, metaLine(kSession) + "\n");
    writeBytes(newer, metaLine(kSession) + "\n");
    // Lies in the latest day folder but ends in another id, so it must not be picked.
    writeBytes(root.filePath(QStringLiteral("2025/06/03/rollout-2025-06-03T09-00-00-other.jsonl")), "{}\n");
    // Both files share the same second and differ in nanoseconds: 2000 against 1000. The file with
    // the earlier date in its name is thus the one modified last, which shows that names do not
    // decide.
    setModified(older, {1'750'000'000, 2000});
    setModified(newer, {1'750'000'000, 1000});
    // Dates are compared to the nanosecond.
    EXPECT_EQ(CodexRollout::file(QString::fromLatin1(kSession), root.path()), older);
    // Raising this one to 3000 ns, above the other's 2000, has to turn the result round.
    setModified(newer, {1'750'000'000, 3000});
    EXPECT_EQ(CodexRollout::file(QString::fromLatin1(kSession), root.path()), newer);

    // Neither the prefix nor the depth matters; hidden folders are searched too.
    QTemporaryDir other;
    const QString loose = other.filePath(QStringLiteral(".hidden/copy-abc.jsonl"));
    writeBytes(loose, "{}\n");
    EXPECT_EQ(CodexRollout::file(QStringLiteral("abc"), other.path()), loose);
    // The id has to fill the whole part after the dash, in the same case: "bc" is merely the end
    // of "abc", and "ABC" differs in case. A missing root gives nothing.
    EXPECT_FALSE(CodexRollout::file(QStringLiteral("bc"), other.path()).has_value());
    EXPECT_FALSE(CodexRollout::file(QStringLiteral("ABC"), other.path()).has_value());
    EXPECT_FALSE(CodexRollout::file(QStringLiteral("abc"), other.filePath(QStringLiteral("missing"))).has_value());
}

TEST(CodexRollout, FileForSessionRefusesIdentitiesThatAreNotPlainTokens) {
    QTemporaryDir root;
    writeBytes(root.filePath(QStringLiteral("a/rollout-x-..jsonl")), "{}\n");
    // This name would fit the id "*" both literally and as a wildcard, so finding nothing shows
    // that the id itself was refused.
    writeBytes(root.filePath(QStringLiteral("a/rollout-x-*.jsonl")), "{}\n");
    // Slashes could lead the lookup out of the root, and an empty id names no session. A leading
    // dash is refused as well.
    for (const char* id : {"..", "*", "", "a/b", "../a", "-lead"})
        EXPECT_FALSE(CodexRollout::file(QString::fromLatin1(id), root.path()).has_value()) << id;
}

TEST(CodexRollout, RecentFilesListsTheThreeNewestDayFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Writes a small rollout and returns its full path, which the checks below compare with the
    // result.
    const auto put = [&](const char* relative) {
        writeBytes(root.filePath(QString::fromLatin1(relative)), metaLine(kSession) + "\n");
        return root.filePath(QString::fromLatin1(relative));
    };
    // The empty folder still takes one of the three places. The other two go to 2 and 1 January,
    // which leaves 2024/12/31 out.
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("2025/02/01"))));  // newest, empty
    const QString jan2 = put("2025/01/02/rollout-b.jsonl");
    const QString jan1a = put("2025/01/01/rollout-a1.jsonl");
    const QString jan1b = put("2025/01/01/rollout-a2.jsonl");
    // This file and the next two are in a listed folder but are skipped for their names: no
    // rollout- prefix, an upper-case extension, and a further suffix after .jsonl.
    put("2025/01/01/notes.jsonl");
    put("2025/01/01/rollout-upper.JSONL");
    put("2025/01/01/rollout-partial.jsonl.tmp");
    put("2024/12/31/rollout-old.jsonl");

    QStringList found = CodexRollout::recentFiles(root.path());
    ASSERT_EQ(found.size(), 3);
    // The newest day comes first, but the order within one day is not part of the promise. So the
    // first entry is checked alone and the remaining two are sorted before comparing.
    EXPECT_EQ(found[0], jan2);
    found.removeFirst();
    found.sort();
    EXPECT_EQ(found, (QStringList{jan1a, jan1b}));

    QTemporaryDir single;
    // Fewer than three day folders is no error; what exists is listed.
    writeBytes(single.filePath(QStringLiteral("2025/03/04/rollout-only.jsonl")), "{}\n");
    EXPECT_EQ(CodexRollout::recentFiles(single.path()),
              QStringList{single.filePath(QStringLiteral("2025/03/04/rollout-only.jsonl"))});
    EXPECT_TRUE(CodexRollout::recentFiles(root.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(CodexRollout, CreationDateIsTheBirthTimeElseTheModificationTime) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("rollout-a.jsonl"));
    // Five seconds of slack on both sides allow for file times that are coarser than the clock.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    writeBytes(path, "{}\n");
    // Moves the modification time years back, so the result shows which of the two times was used.
    setModified(path, {1'600'000'000, 0});

    struct statx stx {};
    // Not every file system records a birth time. The kernel is asked directly, and stx_mask tells
    // which of the two outcomes to expect.
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &stx), 0);
    const QDateTime created = CodexRollout::creationDate(path);
    if (stx.stx_mask & STATX_BTIME) {
        EXPECT_GE(created, before);
        EXPECT_LE(created, QDateTime::currentDateTimeUtc().addSecs(5));
    } else {
        EXPECT_EQ(created, QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
    }
    // A missing file gets a date before 1970, so it compares as older than any real rollout and
    // callers need no separate error case.
    EXPECT_EQ(CodexRollout::creationDate(root.filePath(QStringLiteral("missing"))), CodexRollout::distantPast());
    EXPECT_LT(CodexRollout::distantPast(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
}

TEST(CodexRollout, FirstLineNeedsItsLineFeedWithinOneMebibyte) {
    QTemporaryDir root;
    // Overwrites the same file on each call, so the contents of the checks below do not mix.
    const auto firstLineOf = [&](const QByteArray& content) {
        const QString path = root.filePath(QStringLiteral("f.jsonl"));
        writeBytes(path, content);
        return CodexRollout::firstLine(path);
    };
    EXPECT_EQ(firstLineOf("abc\nrest\n"), QByteArray("abc"));
    // Only the line feed ends a line; a carriage return before it stays part of the result.
    EXPECT_EQ(firstLineOf("abc\r\nrest"), QByteArray("abc\r"));
    // An empty first line is a result with no bytes, which differs from having no result at all.
    EXPECT_EQ(firstLineOf("\nsecond\n"), QByteArray());
    // Without a line feed the line may still be in the middle of being written, so it is not
    // handed out.
    EXPECT_FALSE(firstLineOf("no line feed yet").has_value());
    EXPECT_FALSE(firstLineOf("").has_value());
    const QByteArray longLine(70000, 'x');  // crosses a read piece
    EXPECT_EQ(firstLineOf(longLine + "\nz"), longLine);
    // The limit includes the line feed: readLimit - 1 bytes plus the line feed just fit. One more
    // byte pushes the line feed beyond the limit, and the result is nothing.
    const QByteArray limitLine(CodexRollout::readLimit - 1, 'y');
    EXPECT_EQ(firstLineOf(limitLine + "\n"), limitLine);
    EXPECT_FALSE(firstLineOf(limitLine + "y\n").has_value());
    EXPECT_FALSE(CodexRollout::firstLine(root.filePath(QStringLiteral("missing"))).has_value());
}

TEST(CodexRollout, OnlyRegularFilesAreRead) {
    QTemporaryDir root;
    const QString fifo = root.filePath(QStringLiteral("rollout-fifo-abc.jsonl"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nobody writes to the FIFO: a blocking read would never return.
    EXPECT_FALSE(CodexRollout::firstLine(fifo).has_value());
    EXPECT_FALSE(CodexRollout::firstTaskStartedAt(fifo).has_value());
    bool called = false;
    // The callback would set the flag on the first line handed over, so a single line is enough to
    // fail the check.
    CodexRollout::forEachLine(fifo, CodexRollout::readLimit, [&](QByteArrayView) { return called = true; });
    EXPECT_FALSE(called);
    // A folder is turned down in the same way as the FIFO.
    EXPECT_FALSE(CodexRollout::firstLine(root.path()).has_value());
}

TEST(CodexRollout, MetaOfTheFirstLine) {
    // The third value of the expected meta marks a sub-agent: a session_id naming another session,
    // or a source object with a subagent key. An object with another key, such as exec, does not
    // set it. The fourth is true for the source "cli" alone, so "vscode", an object or a missing
    // source leave it false.
    const struct {
        QByteArray line;
        std::optional<CodexRolloutMeta> meta;
    } cases[] = {
        {R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w","source":"cli"}})",
         CodexRolloutMeta{"s1", "/w", false, true}},
        {R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w","session_id":"s1","source":"vscode"}})",
         CodexRolloutMeta{"s1", "/w", false, false}},
        {R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w","session_id":"parent","source":"cli"}})",
         CodexRolloutMeta{"s1", "/w", true, true}},
        {R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w","session_id":7,"source":{"subagent":null}}})",
         CodexRolloutMeta{"s1", "/w", true, false}},
        {R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w","source":{"exec":{}}}})",
         CodexRolloutMeta{"s1", "/w", false, false}},
        // An identity that is not a plain token is kept out; the rest still counts.
        {R"({"type":"session_meta","payload":{"id":"../../etc","cwd":"/w"}})",
         CodexRolloutMeta{"", "/w", false, false}},
        {R"({"type":"session_meta","payload":{"id":"s1"}})", std::nullopt},
        {R"({"type":"session_meta","payload":{"id":5,"cwd":"/w"}})", std::nullopt},
        {R"({"type":"Session_meta","payload":{"id":"s1","cwd":"/w"}})", std::nullopt},
        {R"({"type":"session_meta","payload":[]})", std::nullopt},
        {R"(["session_meta"])", std::nullopt},
        {R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w"})", std::nullopt},
    };
    // The rows expecting nothing show what is required: an object whose type matches exactly, a
    // payload object, a string id and a cwd. A line cut off before its last brace fails as a
    // whole.
    for (const auto& c : cases) EXPECT_EQ(CodexRollout::meta(c.line), c.meta) << c.line.constData();
}

TEST(CodexRollout, EventsOfLines) {
    // The outer type decides first, so a task_started payload under turn_context gives nothing.
    // Output of a tool call counts as progress, but the call itself does not. An error is kept
    // when it is an object with a message that is not blank; otherwise the event is a
    // task_complete without one.
    const struct {
        QByteArray line;
        std::optional<CodexLogEvent> event;
    } cases[] = {
        {R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w"}})", CodexLogEvent::sessionMeta("s1", "/w")},
        {R"({"type":"session_meta","payload":{"id":"s1"}})", std::nullopt},
        {R"({"type":"session_meta","payload":{"id":"a b","cwd":"/w"}})", CodexLogEvent::sessionMeta("", "/w")},
        {R"({"type":"event_msg","payload":{"type":"task_started"}})", CodexLogEvent::taskStarted()},
        {R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":"Done."}})",
         CodexLogEvent::taskComplete(QStringLiteral("Done."))},
        {R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":null}})",
         CodexLogEvent::taskComplete(std::nullopt)},
        {R"({"type":"event_msg","payload":{"type":"task_complete"}})", CodexLogEvent::taskComplete(std::nullopt)},
        {R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":null,)"
         R"("error":{"message":"High demand","codex_error_info":"internal_server_error"}}})",
         CodexLogEvent::taskComplete(std::nullopt, QStringLiteral("High demand"))},
        {R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":null,"error":{"message":" "}}})",
         CodexLogEvent::taskComplete(std::nullopt)},
        {R"({"type":"event_msg","payload":{"type":"task_complete","error":"High demand"}})",
         CodexLogEvent::taskComplete(std::nullopt)},
        {R"({"type":"event_msg","payload":{"type":"turn_aborted","reason":"interrupted"}})",
         CodexLogEvent::turnAborted()},
        {R"({"type":"event_msg","payload":{"type":"agent_message"}})", std::nullopt},
        {R"({"type":"event_msg","payload":{"kind":"task_started"}})", std::nullopt},
        {R"({"type":"response_item","payload":{"type":"function_call_output"}})", CodexLogEvent::progress()},
        {R"({"type":"response_item","payload":{"type":"custom_tool_call_output"}})", CodexLogEvent::progress()},
        {R"({"type":"response_item","payload":{"type":"function_call"}})", std::nullopt},
        {R"({"type":"response_item","payload":{"type":"output"}})", std::nullopt},
        {R"({"type":"turn_context","payload":{"type":"task_started"}})", std::nullopt},
        {R"({"type":"event_msg","payload":"task_started"})", std::nullopt},
        {R"({"payload":{"type":"task_started"}})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CodexRollout::event(c.line), c.event) << c.line.constData();
}

TEST(CodexRollout, Timestamps) {
    const QDateTime base(QDate(2025, 6, 1), QTime(10, 0, 5, 123), Qt::UTC);
    // A fraction is required, and digits past the milliseconds are cut: .123456 reads as .123. The
    // fraction .1 means 100 ms, hence 23 less than the base. A text without an offset is taken as
    // UTC, and 12:00 at +02:00 is the same moment as 10:00 UTC.
    const struct {
        const char* text;
        std::optional<QDateTime> at;
    } cases[] = {
        {"2025-06-01T10:00:05.123Z", base},
        {"2025-06-01T10:00:05.123456Z", base},
        {"2025-06-01T10:00:05.1Z", base.addMSecs(-23)},
        {"2025-06-01T12:00:05.123+02:00", base},
        {"2025-06-01T10:00:05.123", base},
        {"2025-06-01T10:00:05Z", std::nullopt},
        {"2025-06-01 10:00:05.123Z", std::nullopt},
        {"2025-13-01T10:00:05.123Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        // The type "x" is unknown to the other decoders; the timestamp is read whatever the type
        // is.
        const QByteArray line = R"({"timestamp":")" + QByteArray(c.text) + R"(","type":"x"})";
        EXPECT_EQ(CodexRollout::timestamp(line), c.at) << c.text;
    }
    EXPECT_FALSE(CodexRollout::timestamp(R"({"timestamp":5})").has_value());
}

TEST(CodexRollout, FirstTaskStartStopsAtTheFirstTaskStartedLine) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("r.jsonl"));
    // Replaces the file's content and reads it again, so each check stands by itself.
    const auto startedAt = [&](const QByteArray& content) {
        writeBytes(path, content);
        return CodexRollout::firstTaskStartedAt(path);
    };
    const QByteArray meta = metaLine(kSession) + "\n";
    // The second start, almost an hour later, must not replace the first.
    EXPECT_EQ(startedAt(meta + taskStartedLine("2025-06-01T10:00:07.250Z") + "\n" +
                        taskStartedLine("2025-06-01T11:00:00.000Z") + "\n"),
              QDateTime(QDate(2025, 6, 1), QTime(10, 0, 7, 250), Qt::UTC));
    // The first task start decides even when its time cannot be read.
    EXPECT_FALSE(startedAt(meta + taskStartedLine("soon") + "\n" + taskStartedLine("2025-06-01T11:00:00.000Z") + "\n")
                     .has_value());
    // An unterminated last line still counts.
    EXPECT_TRUE(startedAt(meta + taskStartedLine("2025-06-01T10:00:07.250Z")).has_value());
    // A log with just its meta line has no task start yet.
    EXPECT_FALSE(startedAt(meta).has_value());
    // Only the first mebibyte is read.
    QByteArray padding;
    // Complete, valid lines fill the file until the padding alone reaches readLimit, so the task
    // start behind it begins past the part that is read.
    while (padding.size() < CodexRollout::readLimit)
        padding += R"({"type":"response_item","payload":{}})"
                   "\n";
    EXPECT_FALSE(startedAt(meta + padding + taskStartedLine("2025-06-01T10:00:07.250Z") + "\n").has_value());
    EXPECT_FALSE(CodexRollout::firstTaskStartedAt(root.filePath(QStringLiteral("missing"))).has_value());
}

TEST(CodexRollout, UserPromptsAreTheUsersOwnInput) {
    // Two shapes of event_msg give a prompt: a completed UserMessage item and a user_message
    // event. Text parts are joined with a line feed and other parts skipped, so "one", an image
    // and "two" become "one\ntwo". Nothing is trimmed: "hello\n" keeps its line feed. A
    // response_item with the role user is not a prompt.
    const struct {
        const char* name;
        QByteArray line;
        std::optional<QString> prompt;
    } cases[] = {
        {"an item of the user's message",
         R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","content":)"
         R"([{"type":"text","text":"fix the bug","text_elements":[]}]}}})",
         QStringLiteral("fix the bug")},
        {"its texts joined, pictures left out",
         R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","content":)"
         R"([{"type":"text","text":"one"},{"type":"image","url":"x"},{"type":"text","text":"two"}]}}})",
         QStringLiteral("one\ntwo")},
        {"a user_message event", R"({"type":"event_msg","payload":{"type":"user_message","message":"hello\n"}})",
         QStringLiteral("hello\n")},
        {"an agent's message item",
         R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","content":)"
         R"([{"type":"Text","text":"hi"}]}}})",
         std::nullopt},
        {"the environment record Codex sends as the user's",
         R"({"type":"response_item","payload":{"type":"message","role":"user","content":)"
         R"([{"type":"input_text","text":"<environment_context>"}]}})",
         std::nullopt},
        {"a user_message without text", R"({"type":"event_msg","payload":{"type":"user_message"}})", std::nullopt},
        {"not json", "{", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CodexRollout::userPrompt(c.line), c.prompt) << c.name;
}

TEST(CodexRollout, FirstTurnWaitsForItsPromptUntilTheTurnGoesOn) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("r.jsonl"));
    const QByteArray meta = metaLine(kSession) + "\n";
    const QByteArray started = taskStartedLine("2025-06-01T10:00:07.250Z") + "\n";
    // Has the role user, yet it is neither the prompt nor a sign that the turn went on: the second
    // row below stays unsettled after it.
    const QByteArray environment =
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text",)"
        R"("text":"<environment_context>"}]}})"
        "\n";
    const QByteArray prompt =
        R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","content":)"
        R"([{"type":"text","text":"fix it"}]}}})"
        "\n";
    // Ends the turn. After it no prompt can be expected any more, which settles the question even
    // with none found.
    const QByteArray answer = R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":"ok"}})"
                              "\n";
    const QDateTime at(QDate(2025, 6, 1), QTime(10, 0, 7, 250), Qt::UTC);
    // The settled flag tells a caller whether reading the log again could still bring the prompt.
    // It is false while the turn has not started or has not moved on, and true once start and
    // prompt are both there or the turn went past the point. The order of prompt and start does
    // not matter.
    const struct {
        const char* name;
        QByteArray content;
        std::optional<QDateTime> startedAt;
        std::optional<QString> prompt;
        bool settled;
    } cases[] = {
        {"nothing yet", meta, std::nullopt, std::nullopt, false},
        {"started, the prompt still to come", meta + started + environment, at, std::nullopt, false},
        {"started with its prompt", meta + started + environment + prompt, at, QStringLiteral("fix it"), true},
        {"a log that records no prompt, once the turn went on", meta + started + answer, at, std::nullopt, true},
        {"a prompt before the start is still the turn's", meta + prompt + started, at, QStringLiteral("fix it"), true},
    };
    for (const auto& c : cases) {
        writeBytes(path, c.content);
        const auto turn = CodexRollout::firstTurn(path);
        EXPECT_EQ(turn.taskStartedAt, c.startedAt) << c.name;
        EXPECT_EQ(turn.prompt, c.prompt) << c.name;
        EXPECT_EQ(turn.promptSettled, c.settled) << c.name;
    }
}

TEST(CodexRollout, ForEachLineHandsOverCompleteLinesThenTheRest) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("lines.jsonl"));
    QByteArray content;
    QList<QByteArray> expected;
    // Each line has 0 to 96 filler letters and then its index. The changing lengths move the line
    // ends around relative to the pieces read, and the index makes a lost, doubled or swapped line
    // show up. The whole stays well below the limit of one mebibyte.
    for (int i = 0; i < 3000; ++i) {
        expected.append(QByteArray(i % 97, char('a' + i % 26)) + QByteArray::number(i));
        content += expected.last() + "\n";
    }
    // Unlike firstLine, forEachLine also hands over a last line that has no line feed.
    expected.append("unterminated");
    content += "unterminated";
    writeBytes(path, content);

    QList<QByteArray> seen;
    CodexRollout::forEachLine(path, CodexRollout::readLimit, [&](QByteArrayView line) {
        // A view owns no bytes, so the line is copied to keep it after the callback returns.
        seen.append(line.toByteArray());
        // Returning false asks for the next line; true ends the reading.
        return false;
    });
    EXPECT_EQ(seen, expected);

    seen.clear();
    CodexRollout::forEachLine(path, CodexRollout::readLimit, [&](QByteArrayView line) {
        seen.append(line.toByteArray());
        // Becomes true at the second line, so the other 2999 must not be handed over.
        return seen.size() == 2;
    });
    EXPECT_EQ(seen.size(), 2);

    // A limit inside a line hands over the cut part as the last line.
    seen.clear();
    writeBytes(path, "abc\ndefgh\n");
    // Six bytes cover "abc", the line feed and "de", so the second line arrives cut.
    CodexRollout::forEachLine(path, 6, [&](QByteArrayView line) {
        seen.append(line.toByteArray());
        return false;
    });
    EXPECT_EQ(seen, (QList<QByteArray>{"abc", "de"}));
}

TEST(CodexRollout, ReadsARolloutWhileItIsWrittenLineByLine) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("2025/06/01/rollout-2025-06-01T10-00-00-%1.jsonl").arg(kSession));
    // Opening with O_CREAT makes the file but not its folders, so these have to exist before the
    // writer starts.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QList<QByteArray> lines = {
        metaLine(kSession),
        R"({"timestamp":"2025-06-01T10:00:06.000Z","type":"response_item","payload":{"type":"message"}})",
        taskStartedLine("2025-06-01T10:00:07.250Z"),
        R"({"timestamp":"2025-06-01T10:00:08.000Z","type":"response_item","payload":{"type":"function_call_output"}})",
        R"({"timestamp":"2025-06-01T10:00:09.000Z","type":"event_msg","payload":{"type":"task_complete","last_agent_message":"ok"}})",
    };

    // Codex appends each line in more than one write; the reader must never take half a line for a whole one.
    std::atomic<int> written{0};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // If the file cannot be opened, the count stays at 0 and the polling loop ends at its
        // deadline.
        if (fd < 0) return;
        for (const QByteArray& line : lines) {
            const QByteArray whole = line + "\n";
            // The line goes out in two halves 15 ms apart. With a poll about every 3 ms, the
            // reader is likely to meet the file while a line is half written.
            const qsizetype half = whole.size() / 2;
            (void)!::write(fd, whole.constData(), half);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            (void)!::write(fd, whole.constData() + half, whole.size() - half);
            // Raised after the second half is out, so a count equal to lines.size() means the
            // whole log is in the file.
            ++written;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        ::close(fd);
    });

    // Five lines give four events, because the response_item of type message decodes to none.
    const QList<CodexLogEvent> expected = {CodexLogEvent::sessionMeta(kSession, "/work/app"),
                                           CodexLogEvent::taskStarted(), CodexLogEvent::progress(),
                                           CodexLogEvent::taskComplete(QStringLiteral("ok"))};
    std::optional<QByteArray> first;
    std::optional<QDateTime> started;
    bool consistent = true;
    int polls = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Read before the file is. Taken afterwards, it could turn true for a line that arrived
        // behind this round's reading, and the check for the full list would fail without cause.
        const bool finished = written == lines.size();
        // A first line is absent or whole, never half written.
        const auto line = CodexRollout::firstLine(path);
        // Finding no line is fine while the first one is incomplete; finding a different one is
        // not.
        if (line && *line != lines[0]) consistent = false;
        if (line && !first) first = line;
        // Asked again each round until there is a value, since half of a task_started line is not
        // valid JSON and gives nothing.
        if (first && !started) started = CodexRollout::firstTaskStartedAt(path);
        // The events decoded so far are always a prefix of the whole log's.
        QList<CodexLogEvent> events;
        // The last line handed over may be half written. It does not parse, so event returns
        // nothing and the list does not grow.
        CodexRollout::forEachLine(path, CodexRollout::readLimit, [&](QByteArrayView text) {
            if (const auto event = CodexRollout::event(text)) events.append(*event);
            return false;
        });
        // mid(0, n) takes as many expected events as were decoded, so an early round passes with a
        // short but correct list.
        if (events != expected.mid(0, events.size())) consistent = false;
        ++polls;
        if (finished) {
            EXPECT_EQ(events, expected);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Has to come before the ASSERT below, which can leave the test early: destroying a thread
    // that is still joinable ends the whole program.
    writer.join();

    EXPECT_TRUE(consistent);
    // The writer's pauses add up to at least 135 ms before the last line is counted, which leaves
    // room for far more than five rounds.
    EXPECT_GT(polls, 5) << "the log was read while it grew";
    ASSERT_TRUE(first.has_value());
    // What was read while the log grew has to decode like a finished one, with the first line and
    // the task start both complete.
    EXPECT_EQ(CodexRollout::meta(*first), (CodexRolloutMeta{kSession, "/work/app", false, true}));
    EXPECT_EQ(started, QDateTime(QDate(2025, 6, 1), QTime(10, 0, 7, 250), Qt::UTC));
    EXPECT_EQ(CodexRollout::recentFiles(root.path()), QStringList{path});
}
