// Every reader of Claude Code's and Codex's files meets a FIFO or a folder where a regular file should be (any
// program of the user's can make one): it reads nothing there, goes on with the rest, and returns at once.

#include "CobaltineKit/Agents/ClaudeLiveSessions.h"
#include "CobaltineKit/Agents/ClaudeStatusLineSettings.h"
#include "CobaltineKit/Agents/CodexLogTail.h"
#include "CobaltineKit/Agents/TranscriptDigest.h"

#include "support/Files.h"
#include "support/SpecialFiles.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <atomic>

#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::SpecialFile;

namespace {

const QByteArray specialFileStatusLine = R"({"statusLine":{"type":"command","command":"mine"}})";

struct ReaderCase {
    const char* name;
    // Where the special file goes, below the case's folder.
    QString place;
    // Sets up the rest and runs the reader; false when it gave a wrong answer.
    std::function<bool(const QString& root)> read;
};

QList<ReaderCase> readerCases() {
    return {
        {"the user's Claude settings", "home/.claude/settings.json",
         [](const QString& root) {
             return !ClaudeStatusLineSettings::load(root + "/home/.claude/settings.json").has_value();
         }},
        {"a project's local Claude settings", "project/.claude/settings.local.json",
         [](const QString& root) {
             testsupport::writeBytes(root + "/home/.claude/settings.json", specialFileStatusLine);
             const auto owner = ClaudeStatusLineSettings::resolve(root + "/project", root + "/home/.claude/settings.json");
             return owner && owner->command == "mine";
         }},
        {"a file of Claude's live sessions", "sessions/a.json",
         [](const QString& root) {
             testsupport::writeBytes(root + "/sessions/b.json",
                                     "{\"sessionId\":\"S\",\"pid\":" + QByteArray::number(::getpid()) + "}");
             return ClaudeLiveSessions::isLive("S", root + "/sessions", std::nullopt);
         }},
        {"a transcript's tail", "projects/p/S.jsonl",
         [](const QString& root) { return !TranscriptDigest::readTail(root + "/projects/p/S.jsonl", 4096); }},
        {"the Codex log a tail follows", "sessions/2025/01/02/rollout-2025-01-02T01-02-03-S.jsonl",
         [](const QString& root) {
             std::atomic<int> events = 0;
             auto tail = CodexLogTail::create(root + "/sessions", CodexLogTail::FollowExisting{"S"},
                                              std::make_shared<RolloutMatcher>(), {}, 0.02, 20.0,
                                              [&](const CodexLogEvent&) { ++events; });
             tail->start();
             // Bound in a poll that reads the path next; stopping waits for that poll to end.
             testsupport::pollUntil([&] { return tail->isBound(); }, 5s);
             tail->stop();
             return events == 0;
         }},
    };
}

}  // namespace

TEST(SpecialFileReaders, AFifoOrAFolderIsSkippedWithoutBlocking) {
    for (const ReaderCase& c : readerCases()) {
        for (const SpecialFile kind : {SpecialFile::fifo, SpecialFile::folder}) {
            QTemporaryDir dir;
            const QString place = dir.filePath(c.place);
            testsupport::makeSpecialFile(kind, place);
            bool right = false;
            EXPECT_TRUE(testsupport::returnsWithin([&] { right = c.read(dir.path()); }, 1s, place))
                << c.name << " in " << testsupport::describe(kind) << ": still reading after a second";
            EXPECT_TRUE(right) << c.name << " in " << testsupport::describe(kind);
        }
    }
}
