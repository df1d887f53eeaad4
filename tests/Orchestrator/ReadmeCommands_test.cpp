// The board commands the README gives as examples of what an orchestrator card runs really read as commands:
// typed as they stand, none of them goes to the agents as a message.

#include "CobaltineKit/Orchestrator/LocalCommandParser.h"
#include "CobaltineKit/Orchestrator/OrchestratorRouter.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace cobaltine;

TEST(ReadmeCommands, EveryExampleOfABoardCommandReadsAsOne) {
    const QString readme = QString::fromUtf8(testsupport::readBytes(QStringLiteral(MIRVEL_SOURCE_DIR "/README.md")));
    ASSERT_FALSE(readme.isEmpty());
    // "Anything else that reads as a command ("…", "…") is run on the board".
    const QRegularExpression sentence(QStringLiteral(R"(reads as a command \(([^)]*)\))"));
    const QRegularExpressionMatch found = sentence.match(readme);
    ASSERT_TRUE(found.hasMatch()) << "the README no longer lists example commands";
    QStringList examples;
    const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quoted.globalMatch(found.captured(1)); it.hasNext();) examples << it.next().captured(1);
    ASSERT_GE(examples.size(), 3) << found.captured(1).toStdString();

    // A board with the console the examples name.
    const QStringList names{QStringLiteral("Alpha")};
    for (const QString& example : examples) {
        const OrchestratorInput input = OrchestratorRouter::parse(
            example, names, [&](const QString& text) { return LocalCommandParser::looksLikeCommand(text, names); });
        EXPECT_EQ(input.kind, OrchestratorInput::Kind::command) << example.toStdString();
    }
}
