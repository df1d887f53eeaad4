/*
 * Pins down how a caption is made from a session's requests, first as a pure function over turns
 * and then from transcript files on disk. LiveCaption::line applies the text rules: a long last
 * request stands alone, while a short one is put after the nearest earlier long one.
 * LiveCaption::build must reach the same text from a file whose path and size the caller supplies,
 * and LiveCaption::caption starts a step earlier, from an agent kind and a session identity. Each
 * test writes its transcripts into its own temporary folder before asking for a caption.
 */
#include "CobaltineKit/Agents/LiveCaption.h"

#include "support/Files.h"
#include "support/QtPrinting.h"
#include "support/Transcripts.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

using cobaltine::AgentKind;
using cobaltine::DigestTurn;
namespace LiveCaption = cobaltine::LiveCaption;
using Role = DigestTurn::Role;
using testsupport::claudeLine;
using testsupport::codexLine;
using testsupport::CountingRolloutLookup;
using testsupport::writeBytes;

namespace {

// One code unit long, and it counts towards the limit: a text cut for a limit of 120 keeps at most
// 119 characters of its own.
const QString ellipsis = QStringLiteral("\u2026");
// The two spaces belong to the separator, so joining two requests costs three characters of the
// limit.
const QString captionArrow = QStringLiteral(" \u2192 ");

// Assistant lines of about `bytes` bytes in all: chatter that holds no request.
QByteArray chatter(qsizetype bytes) {
    const QByteArray line = claudeLine("assistant", QString(1000, u'z'));
    QByteArray out;
    // The loop can overshoot by less than one line, so one extra line of room covers the final
    // append.
    out.reserve(bytes + line.size());
    while (out.size() < bytes) out += line;
    return out;
}

}  // namespace

TEST(LiveCaption, LineRules) {
    const QString long30 = QStringLiteral("please refactor the json coder");  // 30 characters
    const QString x300 = QString(300, u'x');
    // A cut after 119 characters would end in that space. Trimming it first leaves the 118 letters
    // plus the ellipsis, so this caption is 119 characters long, one below the limit.
    const QString words300 = QString(118, u'w') + QStringLiteral(" and more words").repeated(12);  // 119th is a space
    // With a limit of 120 and a ten-character last request, 120 - 3 - 10 leaves 107 characters for
    // this text: 106 letters and the ellipsis. With a limit of 25 and a last request of 19, only 3
    // would be left, yet the expected text still grants it 20. The joined 42 characters are then
    // cut to 24, which ends just after the arrow and one "n", and an ellipsis makes 25.
    const QString prev200 = QString(200, u'p');
    const QString last19 = QStringLiteral("nineteen characters");
    ASSERT_EQ(last19.size(), 19);
    QString accented19;  // 19 characters, 38 code units
    // Each pair is an "e" and a combining accent, one visible character in two code units. Counted
    // by size() the text would be 38 long and stand alone; counted by characters it is short and
    // needs the earlier request before it.
    for (int i = 0; i < 19; ++i) accented19 += QStringLiteral("e\u0301");

    struct Case {
        const char* name;
        QList<DigestTurn> turns;
        int limit;
        std::optional<QString> expected;
    };
    // Turns run from oldest to newest. A missing caption is std::nullopt, not an empty string. In
    // the row where an interrupted request comes first, that text is long enough to be put before
    // "abc" if it were not skipped. The limit of zero is the one row whose result exceeds its
    // limit, since the ellipsis is added even when no text is kept.
    const std::vector<Case> cases = {
        {"a long last request stands alone", {{Role::user, long30}}, 120, long30},
        {"a short last request after a long one",
         {{Role::user, long30}, {Role::user, "abc"}},
         120,
         long30 + captionArrow + "abc"},
        {"nearest long request is taken, short ones passed over",
         {{Role::user, "an even older long request"}, {Role::user, long30}, {Role::user, "tiny"}, {Role::user, "abc"}},
         120,
         long30 + captionArrow + "abc"},
        {"a 19-character request with no long one before it",
         {{Role::user, "short one"}, {Role::user, last19}},
         120,
         last19},
        {"characters, not code units, decide what is short",
         {{Role::user, long30}, {Role::user, accented19}},
         120,
         long30 + captionArrow + accented19},
        {"300 characters give 119 and an ellipsis", {{Role::user, x300}}, 120, QString(119, u'x') + ellipsis},
        {"the cut is trimmed before the ellipsis", {{Role::user, words300}}, 120, QString(118, u'w') + ellipsis},
        {"an earlier request longer than the budget is cut",
         {{Role::user, prev200}, {Role::user, "0123456789"}},
         120,
         QString(106, u'p') + ellipsis + captionArrow + "0123456789"},
        {"the whole caption is cut to the limit",
         {{Role::user, prev200}, {Role::user, last19}},
         25,
         (QString(19, u'p') + ellipsis + captionArrow + last19).left(24) + ellipsis},
        {"white space collapses",
         {{Role::user, "  fix\tthe \n\n bug   in the parser  "}},
         120,
         QString("fix the bug in the parser")},
        {"assistant turns do not count",
         {{Role::user, long30}, {Role::assistant, "I will refactor it now, step by step."}},
         120,
         long30},
        {"interrupted requests are skipped, even last",
         {{Role::user, long30}, {Role::user, "[Request interrupted by user]"}},
         120,
         long30},
        {"continued-session notes are skipped",
         {{Role::user, "abc"}, {Role::user, "This session is being continued from a previous conversation"}},
         120,
         QString("abc")},
        {"an interrupted request is never the earlier one",
         {{Role::user, "[Request interrupted by user for tool use]"}, {Role::user, "abc"}},
         120,
         QString("abc")},
        {"nothing but skipped turns gives none",
         {{Role::user, "[Request interrupted by user]"}, {Role::assistant, long30}},
         120,
         std::nullopt},
        {"no turns give none", {}, 120, std::nullopt},
        {"limit zero leaves only the ellipsis", {{Role::user, "abc"}}, 0, ellipsis},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.jsonl"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveCaption::line(c.turns, c.limit), c.expected);
        // build is given no limit, so only rows written for maxLength can be compared with it.
        if (c.limit != LiveCaption::maxLength) continue;
        // A transcript of the same turns gives the same caption, however little of it is parsed.
        QByteArray jsonl;
        for (const DigestTurn& turn : c.turns)
            jsonl += claudeLine(turn.role == Role::user ? "user" : "assistant", turn.text);
        writeBytes(path, jsonl);
        // The file is rewritten for each row, so the size passed must be that of the bytes just
        // written.
        EXPECT_EQ(LiveCaption::build(AgentKind::claude, path, jsonl.size()), c.expected);
    }
}

TEST(LiveCaption, BuildsFromClaudeAndCodexTranscripts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString claude = dir.filePath(QStringLiteral("projects/-home-me-app/c-1.jsonl"));
    // The last request is short, so the search goes back past the assistant turn. The isMeta
    // record is the nearest user record there, and the expected caption shows that it is passed
    // over in favour of the real request.
    writeBytes(claude,
               claudeLine("user", "add a retry to the upload client") +
                   "{\"type\":\"user\",\"isMeta\":true,\"message\":{\"content\":\"Caveat: generated by the tool\"}}\n" +
                   claudeLine("assistant", "Done.") + claudeLine("user", "and log it"));
    EXPECT_EQ(LiveCaption::build(AgentKind::claude, claude, QFileInfo(claude).size()),
              QStringLiteral("add a retry to the upload client") + captionArrow + "and log it");

    // The identity x-1 ends the file name, and the lookup below finds the rollout by it. The
    // folder must lie under the sessions root passed to caption, just as c-1.jsonl lies under the
    // projects root.
    const QString codex = dir.filePath(QStringLiteral("sessions/2026/01/02/rollout-2026-01-02T10-00-00-x-1.jsonl"));
    writeBytes(codex, "{\"type\":\"session_meta\",\"payload\":{\"id\":\"x-1\",\"cwd\":\"/p\"}}\n" +
                          codexLine("user", "# AGENTS.md instructions for /p\n\nbe brief") +
                          codexLine("user", "write the migration for the users table") + codexLine("assistant", "ok"));
    // The last user record is long enough to stand alone, so neither the instructions before it
    // nor the assistant's reply after it shows up.
    EXPECT_EQ(LiveCaption::build(AgentKind::codex, codex, QFileInfo(codex).size()),
              QStringLiteral("write the migration for the users table"));
    // The transcript is read in its own agent's format.
    EXPECT_EQ(LiveCaption::build(AgentKind::claude, codex, QFileInfo(codex).size()), std::nullopt);

    const CountingRolloutLookup lookup;
    const QString projects = dir.filePath(QStringLiteral("projects"));
    const QString sessions = dir.filePath(QStringLiteral("sessions"));
    EXPECT_EQ(LiveCaption::caption(AgentKind::codex, QStringLiteral("x-1"), projects, sessions, lookup),
              QStringLiteral("write the migration for the users table"));
    EXPECT_EQ(LiveCaption::caption(AgentKind::claude, QStringLiteral("c-1"), projects, sessions, lookup),
              QStringLiteral("add a retry to the upload client") + captionArrow + "and log it");
    // No transcript is named c-2, and a missing file gives no caption rather than an error.
    EXPECT_EQ(LiveCaption::caption(AgentKind::claude, QStringLiteral("c-2"), projects, sessions, lookup), std::nullopt);
    // A rollout for x-1 does exist, so the empty result comes from the agent kind and not from a
    // failed search.
    EXPECT_EQ(LiveCaption::caption(AgentKind::zsh, QStringLiteral("x-1"), projects, sessions, lookup), std::nullopt);
    // Of the four calls above only the Codex one may search for a rollout; Claude sessions and
    // shells must not pay for it. The counter sits behind a pointer, so it can rise although
    // lookup is const.
    EXPECT_EQ(*lookup.calls, 1);
}

TEST(LiveCaption, SearchesTheLast8MiBOnlyWhenTheTailHoldsNoRequest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Long enough to stand alone, so the earlier request written before it never appears in the
    // expected captions.
    const QString request = QStringLiteral("port the renderer to the new scene graph");
    struct Case {
        const char* name;
        qsizetype chatterAfter;
        std::optional<QString> expected;
    };
    // The chatter after the request sets its distance from the end of the file. 100 KiB keeps it
    // inside the first 512 KiB read; 600 KiB pushes it out, so that only the wider search can find
    // it; 8 MiB and 4096 bytes put it beyond that too, and the result is none although the file
    // holds two requests.
    const std::vector<Case> cases = {
        {"request within the last 512 KiB", 100 * 1024, request},
        {"request only before the last 512 KiB is found again", 600 * 1024, request},
        {"request before the last 8 MiB is not found", 8 * 1024 * 1024 + 4096, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("t.jsonl"));
        writeBytes(path, claudeLine("user", "an early request that is long enough") + claudeLine("user", request) +
                             chatter(c.chatterAfter));
        // The size is taken after the write, because each round replaces the same file with one of
        // another length.
        EXPECT_EQ(LiveCaption::build(AgentKind::claude, path, QFileInfo(path).size()), c.expected);
    }
}
