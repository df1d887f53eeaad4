/*
 * Checks how a session is judged live from the JSON files in a folder. A file counts when its name
 * ends in .json, its sessionId matches exactly, its pid is a number, and that process is alive and
 * not the excluded one. The cases write such files into a temporary folder and ask isLive, using
 * the test's own pid as one sure to be running. The default folder is checked separately through
 * the environment.
 */
#include "CobaltineKit/Agents/ClaudeLiveSessions.h"

#include "support/EnvGuard.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

using namespace cobaltine;
using testsupport::writeBytes;

TEST(ClaudeLiveSessions, WhichFilesCount) {
    const QByteArray self = QByteArray::number(getpid());
    // A pid far above pid_max belongs to no process.
    const QByteArray gone = "2147483000";
    // The rows vary one thing at a time: a pid given as a string, a lower-case id or an upper-case
    // extension each turn the answer to false, while a leading dot in the name does not.
    const struct {
        const char* name;
        QByteArray content;
        std::optional<pid_t> excluding;
        bool live;
    } cases[] = {
        {"a.json", "{\"sessionId\":\"S\",\"pid\":" + self + "}", std::nullopt, true},
        {"a.json", "{\"sessionId\":\"S\",\"pid\":" + self + "}", getpid(), false},
        {"a.json", "{\"sessionId\":\"S\",\"pid\":" + gone + "}", std::nullopt, false},
        {"a.json", "{\"sessionId\":\"S\",\"pid\":\"" + self + "\"}", std::nullopt, false},
        {"a.json", "{\"sessionId\":\"S\"}", std::nullopt, false},
        {"a.json", "{\"sessionId\":\"s\",\"pid\":" + self + "}", std::nullopt, false},
        {"a.json.bak", "{\"sessionId\":\"S\",\"pid\":" + self + "}", std::nullopt, false},
        {"a.JSON", "{\"sessionId\":\"S\",\"pid\":" + self + "}", std::nullopt, false},
        {".hidden.json", "{\"sessionId\":\"S\",\"pid\":" + self + "}", std::nullopt, true},
        {"a.json", "[\"S\"]", std::nullopt, false},
    };
    // A new folder per row keeps a live file of one row from making a later row true.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeBytes(dir.filePath(c.name), c.content);
        EXPECT_EQ(ClaudeLiveSessions::isLive("S", dir.path(), c.excluding), c.live)
            << c.name << " " << c.content.data();
    }
}

TEST(ClaudeLiveSessions, MissingFolderAndCustomLivenessTest) {
    QTemporaryDir dir;
    EXPECT_FALSE(ClaudeLiveSessions::isLive("S", dir.filePath("none"), std::nullopt));
    writeBytes(dir.filePath("x.json"), "{\"sessionId\":\"S\",\"pid\":42}");
    writeBytes(dir.filePath("y.json"), "{\"sessionId\":\"S\",\"pid\":43}");
    std::vector<pid_t> asked;
    // Replaces the real process lookup, so pids 42 and 43 need not exist.
    auto only43 = [&](pid_t pid) {
        asked.push_back(pid);
        return pid == 43;
    };
    // The file with the dead pid 42 must not end the search, since y.json still holds a live one.
    EXPECT_TRUE(ClaudeLiveSessions::isLive("S", dir.path(), std::nullopt, only43));
    // With 43 excluded, only 42 is left, and the lambda calls that one dead.
    EXPECT_FALSE(ClaudeLiveSessions::isLive("S", dir.path(), 43, only43));
}

TEST(ClaudeLiveSessions, ConfigRootFollowsTheEnvironment) {
    const testsupport::EnvGuard guard("CLAUDE_CONFIG_DIR");
    // The tilde stays literal here, unlike in ClaudeStatusLineSettings::userSettingsFile, which
    // expands it.
    qputenv("CLAUDE_CONFIG_DIR", "~/literal");
    EXPECT_EQ(ClaudeLiveSessions::defaultDirectory(), "~/literal/sessions");
    qunsetenv("CLAUDE_CONFIG_DIR");
    EXPECT_EQ(ClaudeLiveSessions::defaultDirectory(), QDir::homePath() + "/.claude/sessions");
}
