/*
 * Checks the settings JSON that makes Claude run a helper program as its hook command and status
 * line. The structure and byte checks work on what makeSettings returns in memory, while the write
 * check compares the file on disk with a fresh makeSettings result, so the two have to agree.
 * Quoting is tested by letting a real shell split the quoted path, not by comparing text.
 */
#include "CobaltineKit/Agents/ClaudeHookSettings.h"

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

TEST(ClaudeHookSettings, MatchesTheFixtureByteForByte) {
    // The space and the apostrophe both need quoting, so the fixture also pins how they are
    // escaped.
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
    // The count catches an extra event; a missing one fails in the loop, where its command comes
    // out empty.
    EXPECT_EQ(hooks.size(), 7);
    for (const QString& event : ClaudeHookSettings::hookEvents()) {
        const QJsonObject entry = hooks[event].toArray().at(0).toObject()["hooks"].toArray().at(0).toObject();
        EXPECT_EQ(entry["command"].toString(), "'/h' claude") << event.toStdString();
        // SessionStart is the one event without an async key, which is why its entry has two keys
        // and the others three.
        EXPECT_EQ(entry.contains("async"), event != "SessionStart") << event.toStdString();
        EXPECT_EQ(entry.size(), event == "SessionStart" ? 2 : 3);
    }
    // The owner's own command does not reach the entry. The padding of 2 carries over, and options
    // left unset add no key.
    OwnerStatusLine paddingOnly{QStringLiteral("echo mine"), 2, std::nullopt, std::nullopt};
    EXPECT_EQ(ClaudeHookSettings::statusLineEntry(QStringLiteral("/h"), paddingOnly),
              (QJsonObject{{"type", "command"}, {"command", "'/h' claude statusline"}, {"padding", 2}}));
}

TEST(ClaudeHookSettings, QuotedPathSplitsIntoPathAndAgentInAShell) {
    // Unquoted, the shell would split this path at the space, expand $HOME and run the text
    // between the backticks.
    const QString helper = QStringLiteral("/tmp/a b/it's \"x\" $HOME `id`/tq-hook");
    QProcess shell;
    // printf repeats its format for each argument, so every word the shell sees becomes one output
    // line. A correct split gives exactly two.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + ClaudeHookSettings::shellQuoted(helper) +
                                           QStringLiteral(" claude")});
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), helper + QStringLiteral("\nclaude\n"));
}

TEST(ClaudeHookSettings, WriteReplacesTheWholeFileAndReportsFailure) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("nested/tq-claude-settings.json"));
    // The old content is far longer than the new JSON, so writing over its start without cutting
    // the rest would leave a tail of x.
    testsupport::writeBytes(file, QByteArray(10000, 'x'));
    // An empty result means success; a value describes a failure.
    EXPECT_FALSE(ClaudeHookSettings::write(file, QStringLiteral("/h"), std::nullopt).has_value());
    EXPECT_EQ(testsupport::readBytes(file), ClaudeHookSettings::makeSettings(QStringLiteral("/h"), std::nullopt));

    // A regular file sits where the parent folder would have to be, so the folder cannot be
    // created.
    testsupport::writeBytes(dir.filePath(QStringLiteral("plain")), "not a folder");
    EXPECT_TRUE(ClaudeHookSettings::write(dir.filePath(QStringLiteral("plain/settings.json")), QStringLiteral("/h"),
                                          std::nullopt)
                    .has_value());
}
