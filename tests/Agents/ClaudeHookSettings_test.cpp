#include "CobaltineKit/Agents/ClaudeHookSettings.h"
#include "CobaltineKit/Agents/ClaudeStatusLineSettings.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace cobaltine;

namespace {

QByteArray statusLineFile(const QByteArray& statusLine) { return "{\"statusLine\": " + statusLine + "}"; }

}  // namespace

TEST(ClaudeHookSettings, MatchesTheFixtureByteForByte) {
    const QString helper = QStringLiteral("/opt/My Apps/it's/tq-hook");
    OwnerStatusLine owner{QStringLiteral("never written"), 2, 300, true};
    EXPECT_EQ(ClaudeHookSettings::makeSettings(helper, owner),
              testsupport::readBytes(QStringLiteral(MIRVEL_FIXTURES_DIR "/tq-claude-settings.json")));
}

TEST(ClaudeHookSettings, StructureAndOwnerOptions) {
    const QJsonObject plain =
        QJsonDocument::fromJson(ClaudeHookSettings::makeSettings(QStringLiteral("/h"), std::nullopt)).object();
    EXPECT_EQ(plain.keys(), (QStringList{"hooks", "statusLine"}));
    EXPECT_EQ(plain["statusLine"].toObject(),
              (QJsonObject{{"type", "command"}, {"command", "'/h' claude statusline"}}));
    const QJsonObject hooks = plain["hooks"].toObject();
    EXPECT_EQ(hooks.size(), 7);
    for (const QString& event : ClaudeHookSettings::hookEvents()) {
        const QJsonObject entry = hooks[event].toArray().at(0).toObject()["hooks"].toArray().at(0).toObject();
        EXPECT_EQ(entry["command"].toString(), "'/h' claude") << event.toStdString();
        EXPECT_EQ(entry.contains("async"), event != "SessionStart") << event.toStdString();
        EXPECT_EQ(entry.size(), event == "SessionStart" ? 2 : 3);
    }
    OwnerStatusLine paddingOnly{QStringLiteral("echo mine"), 2, std::nullopt, std::nullopt};
    EXPECT_EQ(ClaudeHookSettings::statusLineEntry(QStringLiteral("/h"), paddingOnly),
              (QJsonObject{{"type", "command"}, {"command", "'/h' claude statusline"}, {"padding", 2}}));
}

TEST(ClaudeHookSettings, QuotedPathSplitsIntoPathAndAgentInAShell) {
    const QString helper = QStringLiteral("/tmp/a b/it's \"x\" $HOME `id`/tq-hook");
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + ClaudeHookSettings::shellQuoted(helper) +
                                           QStringLiteral(" claude")});
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), helper + QStringLiteral("\nclaude\n"));
}

TEST(ClaudeHookSettings, WriteReplacesTheWholeFileAndReportsFailure) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("nested/tq-claude-settings.json"));
    testsupport::writeBytes(file, QByteArray(10000, 'x'));
    EXPECT_FALSE(ClaudeHookSettings::write(file, QStringLiteral("/h"), std::nullopt).has_value());
    EXPECT_EQ(testsupport::readBytes(file), ClaudeHookSettings::makeSettings(QStringLiteral("/h"), std::nullopt));

    testsupport::writeBytes(dir.filePath(QStringLiteral("plain")), "not a folder");
    EXPECT_TRUE(ClaudeHookSettings::write(dir.filePath(QStringLiteral("plain/settings.json")), QStringLiteral("/h"),
                                          std::nullopt)
                    .has_value());
}

TEST(ClaudeStatusLineSettings, ParseTable) {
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

    const QMap<QString, QString> base{{"HOME", "/home/u"}};
    auto with = [&](const QString& value) {
        auto env = base;
        env["CLAUDE_CONFIG_DIR"] = value;
        return env;
    };
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(base), "/home/u/.claude/settings.json");
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(with("")), "/home/u/.claude/settings.json");
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(with("~/conf")), "/home/u/conf/settings.json");
    EXPECT_EQ(ClaudeStatusLineSettings::userSettingsFile(with("/etc/claude")), "/etc/claude/settings.json");
}
