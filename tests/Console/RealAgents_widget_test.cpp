// The real Claude Code in consoles: hooks through the relay, forks and resumes, conversations that are gone, and
// its own error reports.
#include "RealAgentConsoles.h"

namespace {

TEST_F(RealAgents, ClaudeCodeConsoleFollowsItsHooksThroughTheRelayForksAndResumesItsConversation) {
    const QString first = QStringLiteral("Zebra marmalade seven four three one.");
    const QString forked = QStringLiteral("A copy of the conversation answers.");
    const QString second = QStringLiteral("Second answer from the quince orchard.");
    for (const QString& reply : {first, forked, second}) m_fake.enqueueReply(reply);

    Console& console = open(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(
        startAtPrompt(console, ConsoleController::StartMode::fresh, kClaudePrompt, "claude_seconds_to_prompt"));
    const std::optional<QString> sessionId = console->record().sessionId;
    ASSERT_TRUE(sessionId);
    expectNothingTyped(console);
    // SessionStart ran the real tq-hook, crossed the relay and names the session the console launched.
    ASSERT_TRUE(pumpUntil([&] { return lastHook(console, "SessionStart").has_value(); }, 60s));
    EXPECT_EQ(lastHook(console, "SessionStart")->sessionId, sessionId);
    EXPECT_EQ(console->status().sessionId, sessionId);
    // Claude Code's own live-session file shows the conversation open, except to the console that runs it.
    EXPECT_TRUE(ClaudeLiveSessions::isLive(*sessionId, m_environment.claudeSessionsDir, std::nullopt));
    EXPECT_FALSE(ClaudeLiveSessions::isLive(*sessionId, m_environment.claudeSessionsDir, console->pid()));

    console.finishedTurns = 0;
    ASSERT_NO_FATAL_FAILURE(turn(console, "Please say the magic words", first, "claude_seconds_per_turn"));
    // Claude Code reports its state once the terminal echoed its probe; the Stop hook still brings the answer.
    expectTurnReportedByTheAgent(console, 0);
    EXPECT_TRUE(pumpUntil([&] { return console->status().lastAssistantMessage == first; }, 60s));
    expectScreenShows(console, {"Claude Code", kClaudePrompt + " Please say the magic words", first, "Proof"});
    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_EQ(calls.size(), 1);
    // The key reached Claude Code through its own settings, though the console scrubs it from the environment.
    EXPECT_EQ(calls[0].header("x-api-key"), AgentSandbox::kClaudeApiKey);
    EXPECT_TRUE(calls[0].bodyContains("Please say the magic words"));

    // The transcript is written a moment after the reply shows; resume reads it.
    EXPECT_TRUE(pumpUntil(
        [&] {
            const QStringList transcripts = filesUnder(m_environment.claudeProjectsDir, *sessionId + ".jsonl");
            return TranscriptLocator::hasTranscript(AgentKind::claude, *sessionId, m_environment.claudeProjectsDir,
                                                    m_environment.codexSessionsRoot) &&
                   transcripts.size() == 1 && QString::fromUtf8(testsupport::readBytes(transcripts[0])).contains(first);
        },
        60s));

    // Resuming the conversation in a second console while the first still runs continues in a copy.
    Console& copy = open(AgentKind::claude);
    copy->resume(*sessionId);
    ASSERT_NO_FATAL_FAILURE(waitForPrompt(copy, 0, kClaudePrompt));
    EXPECT_EQ(copy.terminal->notices(),
              QStringList{"This conversation is open in another terminal — continuing in a copy."});
    ASSERT_TRUE(copy->record().sessionId);
    EXPECT_NE(copy->record().sessionId, sessionId);
    ASSERT_NO_FATAL_FAILURE(turn(copy, "Carry on in the copy", forked, "claude_seconds_per_forked_turn"));
    EXPECT_TRUE(pumpUntil([&] { return lastHook(copy, "Stop").has_value(); }, 60s));
    EXPECT_EQ(lastHook(copy, "Stop")->sessionId, copy->record().sessionId);
    EXPECT_TRUE(m_fake.modelRequests().last().bodyContains(first));
    ASSERT_NO_FATAL_FAILURE(stopAndWait(copy));
    ASSERT_NO_FATAL_FAILURE(stopAndWait(console));
    EXPECT_FALSE(ClaudeLiveSessions::isLive(*sessionId, m_environment.claudeSessionsDir, std::nullopt));

    // Resumed after the stop, the console keeps its session, and the earlier turn is sent again.
    ASSERT_NO_FATAL_FAILURE(startAtPrompt(console, ConsoleController::StartMode::resume, kClaudePrompt,
                                          "claude_seconds_to_resumed_prompt"));
    EXPECT_EQ(console->record().sessionId, sessionId);
    EXPECT_TRUE(console.terminal->notices().isEmpty()) << console.terminal->notices().join('\n').toStdString();
    const qsizetype reportsBefore = console.reports.size();
    console.finishedTurns = 0;
    ASSERT_NO_FATAL_FAILURE(turn(console, "And once more", second, "claude_seconds_per_resumed_turn"));
    expectTurnReportedByTheAgent(console, reportsBefore);
    EXPECT_TRUE(pumpUntil([&] { return console->status().lastAssistantMessage == second; }, 60s));
    EXPECT_EQ(lastHook(console, "SessionStart")->sessionId, sessionId);
    expectScreenShows(console, {kClaudePrompt + " And once more", second});
    const testsupport::RecordedRequest last = m_fake.modelRequests().last();
    EXPECT_TRUE(last.bodyContains("Please say the magic words"));
    EXPECT_TRUE(last.bodyContains(first));
    EXPECT_FALSE(last.bodyContains(forked));
    EXPECT_TRUE(last.bodyContains("And once more"));
}

// Each agent says it has no such conversation and exits; the console starts a fresh one instead.
TEST_F(RealAgents, ConsolesStartFreshWhenTheirConversationIsGone) {
    for (const AgentKind agent : {AgentKind::claude, AgentKind::codex}) {
        SCOPED_TRACE(rawValue(agent).toStdString());
        Console& console = open(agent);
        const QString gone = QUuid::createUuid().toString(QUuid::WithoutBraces);
        console->resume(gone);
        ASSERT_TRUE(
            pumpUntil([&] { return console.terminal->notices().contains("Couldn't resume — started fresh"); }, 120s))
            << console.screenSince(0).right(2000).toStdString();
        EXPECT_TRUE(console->isRunning());
        EXPECT_EQ(console->record().resumeSessionId, gone);
        EXPECT_NE(console->record().sessionId, gone);
        // The prompt of the fresh start, not the one the failed resume may have drawn.
        const qsizetype fresh = console.terminal->bytes().indexOf("Couldn't resume — started fresh");
        ASSERT_NO_FATAL_FAILURE(
            waitForPrompt(console, fresh, agent == AgentKind::claude ? kClaudePrompt : kCodexPrompt));
        if (agent == AgentKind::claude) {
            EXPECT_TRUE(pumpUntil([&] { return lastHook(console, "SessionStart").has_value(); }, 60s));
            EXPECT_EQ(lastHook(console, "SessionStart")->sessionId, console->record().sessionId);
        }
    }
}

TEST_F(RealAgents, AClaudeErrorKeepsTheProgramsOwnWordsWhicheverComesFirst) {
    // Claude Code gives up on an overloaded service after its retries; few of them, to keep the test short.
    m_sandbox->writeFile("home/.claude/settings.json",
                         QJsonDocument(QJsonObject{{"env", QJsonObject{{"ANTHROPIC_BASE_URL", m_fake.baseUrl()},
                                                                       {"ANTHROPIC_API_KEY", AgentSandbox::kClaudeApiKey},
                                                                       {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                                                       {"DISABLE_TELEMETRY", "1"},
                                                                       {"DISABLE_ERROR_REPORTING", "1"},
                                                                       {"DISABLE_AUTOUPDATER", "1"},
                                                                       {"CLAUDE_CODE_MAX_RETRIES", "1"}}}})
                             .toJson());
    Console& console = open(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(
        startAtPrompt(console, ConsoleController::StartMode::fresh, kClaudePrompt, "claude_seconds_to_prompt"));
    m_fake.setRefusal(testsupport::FakeModelService::Refusal{529, "overloaded_error", "Overloaded"});
    ASSERT_TRUE(console->sendPrompt(QStringLiteral("Hello there"), true));
    // Both sources speak: the program's own error report, and the StopFailure hook with the error's kind.
    const auto reported = [&]() -> std::optional<QString> {
        for (auto it = console.reports.crbegin(); it != console.reports.crend(); ++it)
            if (it->state == QLatin1String("error")) return it->message;
        return std::nullopt;
    };
    ASSERT_TRUE(pumpUntil([&] { return lastHook(console, "StopFailure").has_value() && reported(); }, 180s))
        << console.screenSince(0).right(2000).toStdString();
    EXPECT_EQ(lastHook(console, "StopFailure")->error, "server_error");
    ASSERT_TRUE(reported()->contains(QStringLiteral("529 Overloaded"))) << reported()->toStdString();
    // The card says what the program said, not the hook's error kind.
    EXPECT_TRUE(pumpUntil([&] { return console->status().state == ConsoleState::error; }, 10s));
    pumpFor(1s);
    EXPECT_EQ(console->status().detail, reported());
}

}  // namespace
