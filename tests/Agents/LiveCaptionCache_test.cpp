#include "CobaltineKit/Agents/LiveCaption.h"
#include "CobaltineKit/Agents/LiveCaptionCache.h"

#include "support/Files.h"
#include "support/QtPrinting.h"
#include "support/Transcripts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using cobaltine::AgentKind;
using cobaltine::LiveCaptionCache;
namespace LiveCaption = cobaltine::LiveCaption;
using testsupport::appendBytes;
using testsupport::claudeLine;
using testsupport::codexLine;
using testsupport::CountingRolloutLookup;
using testsupport::modifiedAt;
using testsupport::setModified;
using testsupport::writeBytes;

namespace {

const QString arrow = QStringLiteral(" \u2192 ");

// A Claude projects folder and a Codex sessions root in a fresh temporary folder.
class LiveCaptionCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    const QString projects = dir.filePath(QStringLiteral("projects"));
    const QString sessions = dir.filePath(QStringLiteral("sessions"));
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

}  // namespace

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
