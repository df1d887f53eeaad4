/*
 * Checks transcript handling in stages: finding a session's file below the projects folder,
 * reading a bounded tail of it, turning Claude or Codex JSON lines into turns of role and text,
 * and cutting a list of turns to the newest within limits. The parsing cases are tables of raw
 * lines set against a flat text form of the turns, so one string comparison covers their number,
 * order, roles and trimming. The tests that need files build them in a temporary folder of their
 * own, so the order in which the tests run does not matter.
 */
#include "CobaltineKit/Agents/TranscriptDigest.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using cobaltine::DigestTurn;
namespace TranscriptDigest = cobaltine::TranscriptDigest;
using Role = DigestTurn::Role;
using testsupport::writeBytes;

namespace {

// An empty list gives an empty string, which is how the tables below write "no turn". The texts
// are not escaped, so a case whose text held " | " could not be told from two turns.
QString turnsText(const QList<DigestTurn>& turns) {
    QStringList parts;
    for (const DigestTurn& turn : turns) parts.append(DigestTurn::rawValue(turn.role) + QLatin1Char('=') + turn.text);
    return parts.join(QLatin1String(" | "));
}

}  // namespace

// When the window opens in the middle of a line, everything up to and including its first line
// feed is dropped, so a parser never gets half a JSON object. "aaa\nbbb\nccc\n" has 12 bytes: a
// window of 8 starts at offset 4, just after a line feed, and stays whole, while one of 10 starts
// at offset 2 and loses "a\n". Both give "bbb\nccc\n".
TEST(TranscriptDigest, ReadTailStartsAtALineBoundary) {
    struct Case {
        const char* name;
        QByteArray content;
        qint64 maxBytes;
        // No value and an empty value differ here. Five bytes of "abcdefghij" hold no line feed,
        // so there is no tail, but five bytes of "abcdefghij\n" are "ghij\n", where dropping the
        // partial line leaves an empty tail.
        std::optional<QByteArray> expected;
    };
    const std::vector<Case> cases = {
        {"request of the file's size gives all, unterminated last line too", "aaa\nbbb\nccc", 11, "aaa\nbbb\nccc"},
        {"request larger than the file gives all", "aaa\nbbb\nccc", 1000, "aaa\nbbb\nccc"},
        {"window right after a line feed is kept whole", "aaa\nbbb\nccc\n", 8, "bbb\nccc\n"},
        {"window starting mid-line loses its partial first line", "aaa\nbbb\nccc\n", 10, "bbb\nccc\n"},
        {"window inside one long line gives none", "abcdefghij", 5, std::nullopt},
        {"window whose only line feed ends it leaves nothing whole", "abcdefghij\n", 5, QByteArray("")},
        {"zero bytes selects an empty window", "aaa\nbbb\n", 0, std::nullopt},
        {"negative count is an empty window too", "aaa\nbbb\n", -5, std::nullopt},
        {"empty file gives none", "", 100, std::nullopt},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("t.jsonl"));
        writeBytes(path, c.content);
        EXPECT_EQ(TranscriptDigest::readTail(path, c.maxBytes), c.expected);
    }
    EXPECT_EQ(TranscriptDigest::readTail(dir.filePath(QStringLiteral("missing.jsonl")), 10), std::nullopt);
    EXPECT_EQ(TranscriptDigest::readTail(dir.path(), 10), std::nullopt);
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would wait without
    // end and stall the whole run instead of failing one expectation.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo.jsonl")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_EQ(TranscriptDigest::readTail(QFile::decodeName(fifo), 10), std::nullopt);  // and does not hang
}

TEST(TranscriptDigest, FindsTheFirstProjectFolderHoldingTheSession) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString projects = dir.filePath(QStringLiteral("projects"));
    writeBytes(projects + QStringLiteral("/-home-a/other.jsonl"), "{}\n");
    // QDir leaves names that start with a dot out of a listing unless hidden entries are asked
    // for, so this folder catches a lookup that does not ask.
    writeBytes(projects + QStringLiteral("/.hidden-project/s-1.jsonl"), "{}\n");
    writeBytes(projects + QStringLiteral("/-home-b/s-2.jsonl"), "{}\n");
    ASSERT_TRUE(QDir().mkpath(projects + QStringLiteral("/-home-c/s-3.jsonl")));  // a folder is no transcript
    // From a project folder, "../../outside" leads to exactly this file. Because it exists, the
    // empty answer below shows that the identity was refused, not that the file was not found.
    writeBytes(dir.filePath(QStringLiteral("outside.jsonl")), "{}\n");

    EXPECT_EQ(TranscriptDigest::findClaudeTranscript(QStringLiteral("s-1"), projects),
              projects + QStringLiteral("/.hidden-project/s-1.jsonl"));
    EXPECT_EQ(TranscriptDigest::findClaudeTranscript(QStringLiteral("s-2"), projects),
              projects + QStringLiteral("/-home-b/s-2.jsonl"));
    EXPECT_EQ(TranscriptDigest::findClaudeTranscript(QStringLiteral("s-3"), projects), std::nullopt);
    // Only "s-2" is on disk, so the identity has to match in case as well.
    EXPECT_EQ(TranscriptDigest::findClaudeTranscript(QStringLiteral("S-2"), projects), std::nullopt);
    EXPECT_EQ(TranscriptDigest::findClaudeTranscript(QStringLiteral("s-2"), dir.filePath(QStringLiteral("none"))),
              std::nullopt);
    // An identity that would lead out of the project folder is no identity.
    EXPECT_EQ(TranscriptDigest::findClaudeTranscript(QStringLiteral("../../outside"), projects), std::nullopt);
    EXPECT_EQ(TranscriptDigest::findClaudeTranscript(QString(), projects), std::nullopt);
}

// One line gives at most one turn, however many text items its message holds; the items are joined
// by a line feed. A line that gives no turn is passed over without ending the read. Content that
// is an array is taken or refused as a whole: one element that is not an object drops the turn,
// although a good text item follows it.
TEST(TranscriptDigest, ClaudeLinesGiveTurns) {
    struct Case {
        const char* name;
        QByteArray jsonl;
        QString expected;  // turns as "role=text | ..."
    };
    // Lines have to be split at CR LF, form feed and vertical tab but not at U+2028. JSON forbids
    // raw control characters inside a string, so a split there cannot cut a valid one, whereas
    // U+2028 may stand raw in a string and a split would break the object. In the last case the
    // byte C3 announces a second byte that does not follow, so it alone becomes U+FFFD and the
    // text around it stays.
    const std::vector<Case> cases = {
        {"string content, trimmed", R"({"type":"user","message":{"content":"  fix the parser \n"}})",
         "user=fix the parser"},
        {"two text items and a tool call give one turn",
         R"({"type":"assistant","message":{"content":[{"type":"text","text":"one"},{"type":"tool_use","name":"Bash"},{"type":"text","text":"two"}]}})",
         "assistant=one\ntwo"},
        {"tool results alone give no turn",
         R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})", ""},
        {"meta lines are skipped", R"({"type":"user","isMeta":true,"message":{"content":"hello"}})", ""},
        {"side-chain lines are skipped", R"({"type":"user","isSidechain":true,"message":{"content":"hello"}})", ""},
        {"false flags do not skip", R"({"type":"user","isMeta":false,"isSidechain":false,"message":{"content":"hi"}})",
         "user=hi"},
        {"other types give no turn", R"({"type":"system","message":{"content":"hello"}})", ""},
        {"wrappers beginning with < give no turn",
         R"({"type":"user","message":{"content":"<command-name>/clear</command-name>"}})", ""},
        {"content of another kind gives no turn", R"({"type":"user","message":{"content":42}})", ""},
        {"an array holding a non-object gives no turn",
         R"({"type":"user","message":{"content":["text",{"type":"text","text":"x"}]}})", ""},
        {"missing message gives no turn", R"({"type":"user"})", ""},
        {"bad JSON and arrays are skipped, later lines still read",
         "{not json\n[1,2]\n\n"
         R"({"type":"user","message":{"content":"after"}})",
         "user=after"},
        {"CR LF and other control line breaks separate lines",
         R"({"type":"user","message":{"content":"a"}})"
         "\r\n"
         R"({"type":"assistant","message":{"content":"b"}})"
         "\f"
         R"({"type":"user","message":{"content":"c"}})"
         "\v",
         "user=a | assistant=b | user=c"},
        {"a raw line separator inside a string keeps the line whole",
         "{\"type\":\"user\",\"message\":{\"content\":\"one\xE2\x80\xA8two\"}}", QStringLiteral("user=one\u2028two")},
        {"invalid UTF-8 is repaired, not dropped", "{\"type\":\"user\",\"message\":{\"content\":\"caf\xC3 bar\"}}",
         QStringLiteral("user=caf\uFFFD bar")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(turnsText(TranscriptDigest::claudeTurns(c.jsonl)), c.expected);
    }
    // The optional that readTail returns can thus be handed on without a check.
    EXPECT_TRUE(TranscriptDigest::claudeTurns(std::nullopt).isEmpty());
}

// A turn needs "response_item" outside, "message" inside and the role user or assistant. Items
// count by having a text, not by their type, so the image between "add" and "tests" leaves no
// blank line. Unlike Claude's lines, a plain string as content is refused.
TEST(TranscriptDigest, CodexLinesGiveTurns) {
    struct Case {
        const char* name;
        QByteArray jsonl;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"user message, texts of any item type joined",
         R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"add"},{"type":"input_image"},{"type":"other","text":"tests"}]}})",
         "user=add\ntests"},
        {"assistant message",
         R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":" done "}]}})",
         "assistant=done"},
        {"function calls give no turn", R"({"type":"response_item","payload":{"type":"function_call","name":"shell"}})",
         ""},
        {"other roles give no turn",
         R"({"type":"response_item","payload":{"type":"message","role":"developer","content":[{"text":"x"}]}})", ""},
        {"events give no turn",
         R"({"type":"event_msg","payload":{"type":"message","role":"user","content":[{"text":"x"}]}})", ""},
        {"AGENTS.md preambles give no turn",
         R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"text":"# AGENTS.md instructions for /p"}]}})",
         ""},
        {"wrappers give no turn",
         R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"text":"<environment_context>"}]}})",
         ""},
        {"content must be an array",
         R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x"}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(turnsText(TranscriptDigest::codexTurns(c.jsonl)), c.expected);
    }
}

// The search runs from the newest line back and stops with the first turn the predicate accepts,
// which is kept, yet the result is in file order. Here it takes u3 and a2, passes over the line
// that is not JSON and ends at "long u2", so a1 and u1 are left out.
TEST(TranscriptDigest, TurnsFromEndStopAtTheFirstTurnThatIsEnough) {
    const QByteArray jsonl = R"({"type":"user","message":{"content":"u1"}}
{"type":"assistant","message":{"content":"a1"}}
{"type":"user","message":{"content":"long u2"}}
not json
{"type":"assistant","message":{"content":"a2"}}
{"type":"user","message":{"content":"u3"}}
)";
    const auto isLong = [](const DigestTurn& turn) { return turn.text.startsWith(QLatin1String("long")); };
    EXPECT_EQ(turnsText(TranscriptDigest::turnsFromEnd(jsonl, TranscriptDigest::claudeTurn, isLong)),
              "user=long u2 | assistant=a2 | user=u3");
    // A predicate that accepts nothing drives the search to the start of the text, where its
    // result must equal that of the forward parser.
    const auto never = [](const DigestTurn&) { return false; };
    EXPECT_EQ(TranscriptDigest::turnsFromEnd(jsonl, TranscriptDigest::claudeTurn, never),
              TranscriptDigest::claudeTurns(jsonl));
    EXPECT_TRUE(TranscriptDigest::turnsFromEnd(std::nullopt, TranscriptDigest::claudeTurn, never).isEmpty());
}

// Two limits apply, counted from the newest turn: 20 turns and 30,000 characters in total. Of 25
// turns, numbers 5 to 24 remain.
TEST(TranscriptDigest, RecentTurnsKeepTheNewestWithinTheLimits) {
    QList<DigestTurn> many;
    for (int i = 0; i < 25; ++i) many.append({i % 2 ? Role::assistant : Role::user, QString::number(i)});
    const QList<DigestTurn> last20 = TranscriptDigest::recentTurns(many);
    ASSERT_EQ(last20.size(), 20);
    EXPECT_EQ(last20.first(), many.at(5));
    EXPECT_EQ(last20.last(), many.at(24));

    // The newest turn is kept even when it alone is too long, cut at its front: of 40,000
    // characters the last 30,000 stay, which are just the b's, and no room is left for "older".
    const QString huge = QString(10000, u'a') + QString(30000, u'b');
    const QList<DigestTurn> alone =
        TranscriptDigest::recentTurns({{Role::user, QStringLiteral("older")}, {Role::user, huge}});
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone.first().text, QString(30000, u'b'));

    // An older turn that does not fit is dropped whole, not shortened: 15,000 and 20,000 make
    // 35,000, so only the assistant's turn remains.
    const QList<DigestTurn> newest =
        TranscriptDigest::recentTurns({{Role::user, QString(20000, u'x')}, {Role::assistant, QString(15000, u'y')}});
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest.first().role, Role::assistant);

    // Characters, not code units: 30,000 decomposed accented letters fit exactly, beside nothing else.
    QString accents;
    for (int i = 0; i < 30000; ++i) accents += QStringLiteral("e\u0301");
    const QList<DigestTurn> whole =
        TranscriptDigest::recentTurns({{Role::user, QStringLiteral("x")}, {Role::assistant, accents}});
    ASSERT_EQ(whole.size(), 1);
    EXPECT_EQ(whole.first().text, accents);

    EXPECT_TRUE(TranscriptDigest::recentTurns({}).isEmpty());
}
