#include "CobaltineKit/Agents/LiveCaption.h"
#include "CobaltineKit/Agents/LiveCaptionCache.h"
#include "CobaltineKit/Base/TextFold.h"

#include "support/Files.h"
#include "support/QtPrinting.h"
#include "support/Transcripts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using cobaltine::AgentKind;
using cobaltine::DigestTurn;
using cobaltine::LiveCaptionCache;
namespace LiveCaption = cobaltine::LiveCaption;
using Role = DigestTurn::Role;
using testsupport::appendBytes;
using testsupport::claudeLine;
using testsupport::codexLine;
using testsupport::CountingRolloutLookup;
using testsupport::modifiedAt;
using testsupport::setModified;
using testsupport::writeBytes;

namespace {

const QString ellipsis = QStringLiteral("\u2026");
const QString arrow = QStringLiteral(" \u2192 ");

// Assistant lines of about `bytes` bytes in all: chatter that holds no request.
QByteArray chatter(qsizetype bytes) {
    const QByteArray line = claudeLine("assistant", QString(1000, u'z'));
    QByteArray out;
    out.reserve(bytes + line.size());
    while (out.size() < bytes) out += line;
    return out;
}

// A Claude projects folder and a Codex sessions root in a fresh temporary folder.
class LiveCaptionCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    const QString projects = dir.filePath(QStringLiteral("projects"));
    const QString sessions = dir.filePath(QStringLiteral("sessions"));
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

}  // namespace

TEST(LiveCaption, LineRules) {
    const QString long30 = QStringLiteral("please refactor the json coder");  // 30 characters
    const QString x300 = QString(300, u'x');
    const QString words300 = QString(118, u'w') + QStringLiteral(" and more words").repeated(12);  // 119th is a space
    const QString prev200 = QString(200, u'p');
    const QString last19 = QStringLiteral("nineteen characters");
    ASSERT_EQ(last19.size(), 19);
    QString accented19;  // 19 characters, 38 code units
    for (int i = 0; i < 19; ++i) accented19 += QStringLiteral("e\u0301");

    struct Case {
        const char* name;
        QList<DigestTurn> turns;
        int limit;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"a long last request stands alone", {{Role::user, long30}}, 120, long30},
        {"a short last request after a long one",
         {{Role::user, long30}, {Role::user, "abc"}},
         120,
         long30 + arrow + "abc"},
        {"nearest long request is taken, short ones passed over",
         {{Role::user, "an even older long request"}, {Role::user, long30}, {Role::user, "tiny"}, {Role::user, "abc"}},
         120,
         long30 + arrow + "abc"},
        {"a 19-character request with no long one before it",
         {{Role::user, "short one"}, {Role::user, last19}},
         120,
         last19},
        {"characters, not code units, decide what is short",
         {{Role::user, long30}, {Role::user, accented19}},
         120,
         long30 + arrow + accented19},
        {"300 characters give 119 and an ellipsis", {{Role::user, x300}}, 120, QString(119, u'x') + ellipsis},
        {"the cut is trimmed before the ellipsis", {{Role::user, words300}}, 120, QString(118, u'w') + ellipsis},
        {"an earlier request longer than the budget is cut",
         {{Role::user, prev200}, {Role::user, "0123456789"}},
         120,
         QString(106, u'p') + ellipsis + arrow + "0123456789"},
        {"the whole caption is cut to the limit",
         {{Role::user, prev200}, {Role::user, last19}},
         25,
         (QString(19, u'p') + ellipsis + arrow + last19).left(24) + ellipsis},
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
        if (c.limit != LiveCaption::maxLength) continue;
        // A transcript of the same turns gives the same caption, however little of it is parsed.
        QByteArray jsonl;
        for (const DigestTurn& turn : c.turns)
            jsonl += claudeLine(turn.role == Role::user ? "user" : "assistant", turn.text);
        writeBytes(path, jsonl);
        EXPECT_EQ(LiveCaption::build(AgentKind::claude, path, jsonl.size()), c.expected);
    }
}

TEST(LiveCaption, BuildsFromClaudeAndCodexTranscripts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString claude = dir.filePath(QStringLiteral("projects/-home-me-app/c-1.jsonl"));
    writeBytes(claude,
               claudeLine("user", "add a retry to the upload client") +
                   "{\"type\":\"user\",\"isMeta\":true,\"message\":{\"content\":\"Caveat: generated by the tool\"}}\n" +
                   claudeLine("assistant", "Done.") + claudeLine("user", "and log it"));
    EXPECT_EQ(LiveCaption::build(AgentKind::claude, claude, QFileInfo(claude).size()),
              QStringLiteral("add a retry to the upload client") + arrow + "and log it");

    const QString codex = dir.filePath(QStringLiteral("sessions/2026/01/02/rollout-2026-01-02T10-00-00-x-1.jsonl"));
    writeBytes(codex, "{\"type\":\"session_meta\",\"payload\":{\"id\":\"x-1\",\"cwd\":\"/p\"}}\n" +
                          codexLine("user", "# AGENTS.md instructions for /p\n\nbe brief") +
                          codexLine("user", "write the migration for the users table") + codexLine("assistant", "ok"));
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
              QStringLiteral("add a retry to the upload client") + arrow + "and log it");
    EXPECT_EQ(LiveCaption::caption(AgentKind::claude, QStringLiteral("c-2"), projects, sessions, lookup), std::nullopt);
    EXPECT_EQ(LiveCaption::caption(AgentKind::zsh, QStringLiteral("x-1"), projects, sessions, lookup), std::nullopt);
    EXPECT_EQ(*lookup.calls, 1);
}

TEST(LiveCaption, SearchesTheLast8MiBOnlyWhenTheTailHoldsNoRequest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString request = QStringLiteral("port the renderer to the new scene graph");
    struct Case {
        const char* name;
        qsizetype chatterAfter;
        std::optional<QString> expected;
    };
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
        EXPECT_EQ(LiveCaption::build(AgentKind::claude, path, QFileInfo(path).size()), c.expected);
    }
}

TEST_F(LiveCaptionCacheTest, ReusesACaptionOnlyWhilePathSizeAndDateAreUnchanged) {
    const QString path = projects + QStringLiteral("/-a/s-1.jsonl");
    const QString first = QStringLiteral("teach the parser about heredocs");
    writeBytes(path, claudeLine("user", first));
    LiveCaptionCache cache{CountingRolloutLookup{}};
    const auto caption = [&] { return cache.caption(AgentKind::claude, QStringLiteral("s-1"), projects, sessions); };

    EXPECT_EQ(caption(), first);
    EXPECT_EQ(caption(), first);
    EXPECT_EQ(cache.parses(), 1);

    // Appending changes size and date.
    appendBytes(path, claudeLine("user", "ok"));
    EXPECT_EQ(caption(), first + arrow + "ok");
    EXPECT_EQ(cache.parses(), 2);

    // Same size, other date: built again.
    const timespec stamp = modifiedAt(path);
    const QString second = QStringLiteral("teach the lexer about heredocs!");
    writeBytes(path, claudeLine("user", second) + claudeLine("user", "ok"));
    setModified(path, {stamp.tv_sec - 100, 0});
    EXPECT_EQ(caption(), second + arrow + "ok");
    EXPECT_EQ(cache.parses(), 3);

    // Same size and date: the remembered caption stands, the file is not read.
    const timespec remembered = modifiedAt(path);
    writeBytes(path, claudeLine("user", first) + claudeLine("user", "ok"));
    setModified(path, remembered);
    EXPECT_EQ(caption(), second + arrow + "ok");
    EXPECT_EQ(cache.parses(), 3);

    // The same file under another project folder (a rename keeps size and date): another path, built again.
    const QString moved = projects + QStringLiteral("/-b/s-1.jsonl");
    ASSERT_TRUE(QDir().mkpath(projects + QStringLiteral("/-b")));
    ASSERT_TRUE(QFile::rename(path, moved));
    EXPECT_EQ(caption(), first + arrow + "ok");
    EXPECT_EQ(cache.parses(), 4);

    // Gone: nothing, and the entry stays; the file back unchanged reuses it.
    const QString aside = dir.filePath(QStringLiteral("aside.jsonl"));
    ASSERT_TRUE(QFile::rename(moved, aside));
    EXPECT_EQ(caption(), std::nullopt);
    ASSERT_TRUE(QFile::rename(aside, moved));
    EXPECT_EQ(caption(), first + arrow + "ok");
    EXPECT_EQ(cache.parses(), 4);
}

TEST_F(LiveCaptionCacheTest, CodexConsolesUseTheRolloutAndShellsReadNothing) {
    const QString rollout = sessions + QStringLiteral("/2026/01/02/rollout-2026-01-02T10-00-00-x-1.jsonl");
    writeBytes(rollout, codexLine("user", "split the settings view into tabs"));
    // A Claude transcript under the same identity must not answer for the Codex console.
    writeBytes(projects + QStringLiteral("/-p/x-1.jsonl"), claudeLine("user", "something else entirely, long"));

    const CountingRolloutLookup lookup;
    LiveCaptionCache cache{lookup};
    EXPECT_EQ(cache.caption(AgentKind::zsh, QStringLiteral("x-1"), projects, sessions), std::nullopt);
    EXPECT_EQ(cache.caption(AgentKind::codex, std::nullopt, projects, sessions), std::nullopt);
    EXPECT_EQ(cache.caption(AgentKind::codex, QString(), projects, sessions), std::nullopt);
    EXPECT_EQ(*lookup.calls, 0);
    EXPECT_EQ(cache.parses(), 0);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cache.caption(AgentKind::codex, QStringLiteral("x-1"), projects, sessions),
                  QStringLiteral("split the settings view into tabs"));
    }
    EXPECT_EQ(*lookup.calls, 1);  // the remembered file is used while it exists
    EXPECT_EQ(cache.caption(AgentKind::claude, QStringLiteral("x-1"), projects, sessions),
              QStringLiteral("something else entirely, long"));
    EXPECT_EQ(cache.parses(), 2);

    // A rollout with no request is remembered as having no caption.
    writeBytes(sessions + QStringLiteral("/2026/01/02/rollout-2026-01-02T11-00-00-x-2.jsonl"),
               codexLine("assistant", "hi"));
    EXPECT_EQ(cache.caption(AgentKind::codex, QStringLiteral("x-2"), projects, sessions), std::nullopt);
    EXPECT_EQ(cache.caption(AgentKind::codex, QStringLiteral("x-2"), projects, sessions), std::nullopt);
    EXPECT_EQ(cache.parses(), 3);
}

TEST_F(LiveCaptionCacheTest, FindsCodexRolloutsThroughTheRolloutSearchByDefault) {
    // Two rollouts of one session: the later modified one is the transcript.
    const QString older = sessions + QStringLiteral("/2026/01/01/rollout-2026-01-01T09-00-00-x-1.jsonl");
    const QString newer = sessions + QStringLiteral("/2026/01/02/rollout-2026-01-02T09-00-00-x-1.jsonl");
    writeBytes(older, codexLine("user", "the request from yesterday's run"));
    writeBytes(newer, codexLine("user", "the request from today's run, longer"));
    setModified(older, {1000000, 0});
    setModified(newer, {2000000, 0});

    LiveCaptionCache cache;
    EXPECT_EQ(cache.caption(AgentKind::codex, QStringLiteral("x-1"), projects, sessions),
              QStringLiteral("the request from today's run, longer"));
    EXPECT_EQ(LiveCaption::caption(AgentKind::codex, QStringLiteral("x-1"), projects, sessions),
              QStringLiteral("the request from today's run, longer"));
    // An identity that is no plain token never becomes part of a search.
    writeBytes(sessions + QStringLiteral("/2026/01/02/rollout-a-..-b.jsonl"),
               codexLine("user", "must never be found here"));
    EXPECT_EQ(cache.caption(AgentKind::codex, QStringLiteral("a-..-b"), projects, sessions), std::nullopt);
}

TEST_F(LiveCaptionCacheTest, ConcurrentCallersAgree) {
    for (int s = 0; s < 4; ++s) {
        writeBytes(projects + QStringLiteral("/-p/s-%1.jsonl").arg(s),
                   claudeLine("user", QStringLiteral("request number %1 of the batch").arg(s)));
    }
    LiveCaptionCache cache{CountingRolloutLookup{}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const int s = (t + i) % 4;
                const auto got = cache.caption(AgentKind::claude, QStringLiteral("s-%1").arg(s), projects, sessions);
                if (got != QStringLiteral("request number %1 of the batch").arg(s)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(cache.parses(), 4);
    EXPECT_LE(cache.parses(), 4 * 6);  // concurrent first calls may both build; later ones never do
}

TEST(TextFold, FoldsCaseAccentsAndWhiteSpace) {
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Backend Team"), QStringLiteral("backend team"), true},
        {QStringLiteral("Équipe Créée"), QStringLiteral("equipe creee"), true},
        {QStringLiteral("E\u0301quipe"), QStringLiteral("\u00C9QUIPE"), true},  // decomposed and composed
        {QStringLiteral("  two\t\n words  "), QStringLiteral("two words"), true},
        {QStringLiteral("two words"), QStringLiteral("twowords"), false},
        {QStringLiteral("über"), QStringLiteral("uber"), true},
        {QStringLiteral("Ωmega"), QStringLiteral("ωMEGA"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(cobaltine::TextFold::fold(c.a) == cobaltine::TextFold::fold(c.b), c.equal);
    }
    EXPECT_EQ(cobaltine::TextFold::fold(QStringLiteral("  Crème   Brûlée ")), QStringLiteral("creme brulee"));
}
