/*
 * Checks how the owner's own status line is read from settings files and which file wins. parse
 * turns one file into an OwnerStatusLine or nothing. resolve goes through the project's local
 * settings, the project's shared settings and then the user's file, and takes the first that gives
 * a usable command. userSettingsFile works out the path of that user file from an environment map.
 */
#include "CobaltineKit/Agents/ClaudeStatusLineSettings.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>

using namespace cobaltine;

namespace {

// Takes raw JSON, not text to be quoted, so a row can also pass a bare string in place of an
// object.
QByteArray statusLineFile(const QByteArray& statusLine) { return "{\"statusLine\": " + statusLine + "}"; }

}  // namespace

TEST(ClaudeStatusLineSettings, ParseTable) {
    // Numbers lose their fraction toward zero (2.9 gives 2, -3.7 gives -3) and are held to the int
    // range (1e300 gives 2147483647). An option of the wrong type is dropped alone, but a wrong
    // type or a blank or non-string command discards the whole entry. Spaces around a usable
    // command are kept.
    const struct {
        const char* json;
        std::optional<OwnerStatusLine> expected;
    } cases[] = {
        {R"({"type":"command","command":" run me "})", OwnerStatusLine{" run me ", {}, {}, {}}},
        {R"({"type":"command","command":"x","padding":2.9,"refreshInterval":-3.7,"hideVimModeIndicator":false})",
         OwnerStatusLine{"x", 2, -3, false}},
        {R"({"type":"command","command":"x","padding":"2","refreshInterval":true,"hideVimModeIndicator":1})",
         OwnerStatusLine{"x", {}, {}, {}}},
        {R"({"type":"command","command":"x","padding":1e300})", OwnerStatusLine{"x", 2147483647, {}, {}}},
        {R"({"type":"static","command":"x"})", std::nullopt},
        {R"({"type":"command","command":"  \n\t"})", std::nullopt},
        {R"({"type":"command","command":7})", std::nullopt},
        {R"("command")", std::nullopt},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const auto& c : cases) {
        const QString file = dir.filePath(QString::number(index++) + ".json");
        testsupport::writeBytes(file, statusLineFile(c.json));
        EXPECT_EQ(ClaudeStatusLineSettings::parse(file), c.expected) << c.json;
    }
    // JSON that breaks off and a missing file both read as having no status line.
    const QString notJson = dir.filePath("broken.json");
    testsupport::writeBytes(notJson, "{\"statusLine\":");
    EXPECT_EQ(ClaudeStatusLineSettings::parse(notJson), std::nullopt);
    EXPECT_EQ(ClaudeStatusLineSettings::parse(dir.filePath("missing.json")), std::nullopt);
}

TEST(ClaudeStatusLineSettings, ResolveOrderAndUserFile) {
    QTemporaryDir dir;
    const QString project = dir.filePath("project");
    const QString user = dir.filePath("home/.claude/settings.json");
    auto command = [](const char* text) {
        return statusLineFile(QByteArray("{\"type\":\"command\",\"command\":\"") + text + "\"}");
    };
    // Files are added from the lowest priority to the highest, so each new one has to win while
    // the earlier ones still exist.
    testsupport::writeBytes(user, command("user"));
    EXPECT_EQ(ClaudeStatusLineSettings::resolve(project, user)->command, "user");
    testsupport::writeBytes(project + "/.claude/settings.json", command("project"));
    EXPECT_EQ(ClaudeStatusLineSettings::resolve(project, user)->command, "project");
    testsupport::writeBytes(project + "/.claude/settings.local.json", command("local"));
    EXPECT_EQ(ClaudeStatusLineSettings::resolve(project, user)->command, "local");
    testsupport::writeBytes(project + "/.claude/settings.local.json", command("   "));  // unusable: falls through
    EXPECT_EQ(ClaudeStatusLineSettings::resolve(project, user)->command, "project");
    // Only the working folder itself counts, not its parents.
    EXPECT_EQ(ClaudeStatusLineSettings::resolve(project + "/sub", dir.filePath("none.json")), std::nullopt);

    // The environment is passed in as a map, so these checks do not depend on the variables of the
    // test process.
    const QMap<QString, QString> base{{"HOME", "/home/u"}};
    auto with = [&](const QString& value) {
        auto env = base;
        env["CLAUDE_CONFIG_DIR"] = value;
        return env;
    };
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(base), "/home/u/.claude/settings.json");
    // An empty variable counts as not set.
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(with("")), "/home/u/.claude/settings.json");
    // The tilde is expanded with HOME from the map: "~/conf" becomes "/home/u/conf".
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(with("~/conf")), "/home/u/conf/settings.json");
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(with("/etc/claude")), "/etc/claude/settings.json");
}
