/*
 * Checks which conversation a restored console is offered, and the texts and typing rule that go
 * with the offer. The planner takes a console's resume target first and its own session second,
 * and asks a callback whether each exists. The tests supply that callback from a set of ids, from
 * transcript files in a temporary folder, or as a plain yes. The board-wide call applies the same
 * choice to each console and keys the results by console id.
 */
#include "CobaltineKit/Console/ResumePlanner.h"
#include "CobaltineKit/Agents/TranscriptLocator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

using namespace cobaltine;

namespace {

// Each record gets a fresh id, because offers() keys its result by it and equal ids would
// overwrite each other.
ConsoleRecord console(AgentKind agent, std::optional<QString> sessionId, std::optional<QString> resumeSessionId) {
    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = agent;
    record.sessionId = std::move(sessionId);
    record.resumeSessionId = std::move(resumeSessionId);
    return record;
}

}  // namespace

// The resume target is tried before the session, and the first one that exists ends the search.
// With s and r both present, r is asked about and returned, and s is not looked up.
TEST(ResumePlanner, OfferForOneConsole) {
    const struct {
        const char* name;
        AgentKind agent;
        std::optional<QString> sessionId;
        std::optional<QString> resumeSessionId;
        QSet<QString> existing;
        std::optional<QString> expected;
        // The ids passed to the callback, in order. This shows what the result alone cannot: a
        // shell and a console without ids cause no lookup, and "../r" is dropped before the
        // callback sees it, although the set contains it.
        QStringList asked;
    } cases[] = {
        {"only the session's conversation exists", AgentKind::claude, "s", "r", {"s"}, "s", {"r", "s"}},
        {"both exist: the resume target wins", AgentKind::claude, "s", "r", {"s", "r"}, "r", {"r"}},
        {"only the resume target exists", AgentKind::codex, "s", "r", {"r"}, "r", {"r"}},
        {"neither exists", AgentKind::claude, "s", "r", {}, std::nullopt, {"r", "s"}},
        {"session only", AgentKind::codex, "s", std::nullopt, {"s"}, "s", {"s"}},
        {"no identities: the test is not asked",
         AgentKind::claude,
         std::nullopt,
         std::nullopt,
         {"s"},
         std::nullopt,
         {}},
        {"a shell never gets an offer", AgentKind::zsh, "s", "r", {"s", "r"}, std::nullopt, {}},
        {"an identity that is no plain token is skipped", AgentKind::claude, "s", "../r", {"s", "../r"}, "s", {"s"}},
    };
    // offer runs once per case with a fresh list, so lookups from one case cannot leak into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        const ResumePlanner::ConversationTest test = [&](AgentKind agent, const QString& sessionId) {
            EXPECT_EQ(agent, c.agent);
            asked.append(sessionId);
            return c.existing.contains(sessionId);
        };
        EXPECT_EQ(ResumePlanner::offer(console(c.agent, c.sessionId, c.resumeSessionId), test), c.expected);
        EXPECT_EQ(asked, c.asked);
    }
}

// Claude transcripts are named by the id itself, while Codex rollouts lie in dated folders with
// the id after a timestamp: rollout-2026-01-02T10-00-00-x-1.jsonl belongs to x-1.
TEST(ResumePlanner, OffersForABoardFromTheFilesOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString projects = dir.filePath("projects");
    const QString sessions = dir.filePath("sessions");
    for (const QString& path : {projects + "/-home-me-app/c-old.jsonl", projects + "/-home-me-app/c-new.jsonl",
                                sessions + "/2026/01/02/rollout-2026-01-02T10-00-00-x-1.jsonl"}) {
        // Opening a file for writing does not create its folders. The files stay empty, so a
        // conversation is found by its name and not by its contents.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Both roots are passed each time and the agent decides which one counts, which is why console
    // 3 finds nothing for c-old.
    const ResumePlanner::ConversationTest onDisk = [&](AgentKind agent, const QString& sessionId) {
        return TranscriptLocator::hasTranscript(agent, sessionId, projects, sessions);
    };

    Workspace board = Workspace::create("Main", dir.path());
    board.consoles = {
        console(AgentKind::claude, "c-old", "c-new"),            // 0: resume target wins
        console(AgentKind::claude, "c-old", "c-gone"),           // 1: falls back to the session
        console(AgentKind::codex, "x-1", std::nullopt),          // 2: Codex rollout
        console(AgentKind::codex, "c-old", std::nullopt),        // 3: a Claude transcript is no Codex conversation
        console(AgentKind::zsh, "x-1", "c-new"),                 // 4: shell
        console(AgentKind::claude, std::nullopt, std::nullopt),  // 5: nothing to offer
    };
    // A console without an offer has no entry at all, rather than an empty one.
    const QHash<QUuid, QString> expected{
        {board.consoles[0].id, "c-new"}, {board.consoles[1].id, "c-old"}, {board.consoles[2].id, "x-1"}};
    EXPECT_EQ(ResumePlanner::offers(board, onDisk), expected);

    // On the practice board every conversation counts as present; shells still get nothing.
    const auto everything = [](AgentKind, const QString&) { return true; };
    // Consoles 0 to 3 count now, including the Codex console whose id had no rollout. The shell
    // and the console without ids remain left out.
    EXPECT_EQ(ResumePlanner::offers(board, everything).size(), 4);
}

// The singular is used for exactly 1, so 0 takes the plural. "conversation" stays singular in both
// forms.
TEST(ResumePlanner, Texts) {
    EXPECT_EQ(ResumePlanner::globalPrompt(1), QStringLiteral("1 console can resume its conversation"));
    EXPECT_EQ(ResumePlanner::globalPrompt(3), QStringLiteral("3 consoles can resume their conversation"));
    EXPECT_EQ(ResumePlanner::globalPrompt(0), QStringLiteral("0 consoles can resume their conversation"));
    EXPECT_EQ(ResumePlanner::globalPrompt(12), QStringLiteral("12 consoles can resume their conversation"));

    EXPECT_EQ(ResumePlanner::restoredBanner(AgentKind::claude),
              QStringLiteral("Claude lane restored \u2014 relaunching."));
    EXPECT_EQ(ResumePlanner::restoredBanner(AgentKind::codex),
              QStringLiteral("Codex lane restored \u2014 relaunching."));
    // A shell gets no value rather than an empty banner, so callers have to check before showing
    // it.
    EXPECT_EQ(ResumePlanner::restoredBanner(AgentKind::zsh), std::nullopt);
}

// The four rows are the full truth table: either a pending resume or an offered target is enough
// for typing to decline it.
TEST(ResumePlanner, TypingDeclinesAnOfferOrAPendingResume) {
    const struct {
        bool pending;
        std::optional<QString> target;
        bool declines;
    } cases[] = {
        {false, std::nullopt, false},
        {true, std::nullopt, true},
        {false, "s", true},
        {true, "s", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResumePlanner::shouldDeclineOnTyping(c.pending, c.target), c.declines)
            << c.pending << " " << c.target.value_or("none").toStdString();
    }
}
