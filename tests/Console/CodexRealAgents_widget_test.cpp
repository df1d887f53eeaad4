// The real Codex in consoles: its session log followed and resumed, two consoles started together in one folder,
// and a failed turn's reason.
#include "RealAgentConsoles.h"

namespace {

TEST_F(RealAgents, CodexConsoleFollowsItsSessionLogAndResumesItsConversation) {
    const QString first = QStringLiteral("Walrus lanterns glow at dusk.");
    const QString second = QStringLiteral("Otters juggle the moon.");
    QString reply = first;
    m_fake.setResponder([&reply](const testsupport::RecordedRequest&) { return reply; });

    Console& console = open(AgentKind::codex);
    ASSERT_NO_FATAL_FAILURE(
        startAtPrompt(console, ConsoleController::StartMode::fresh, kCodexPrompt, "codex_seconds_to_prompt"));
    // A fresh Codex console knows its session only once the log names it (it may be written already).
    if (console->record().sessionId.has_value()) {
        EXPECT_FALSE(filesUnder(m_environment.codexSessionsRoot, "rollout-*.jsonl").isEmpty());
    }
    expectNothingTyped(console);
    console.finishedTurns = 0;
    ASSERT_NO_FATAL_FAILURE(turn(console, "Please light the lanterns", first, "codex_seconds_per_turn"));

    // The turn ends ready with the answer as the detail; the tail found the new log through the matcher and
    // its events name the session.
    EXPECT_TRUE(pumpUntil([&] { return console->status().detail == first; }, 60s))
        << console->status().detail.value_or("(none)").toStdString();
    EXPECT_EQ(console->status().state, ConsoleState::ready);
    EXPECT_EQ(console.states, kOneTurn);
    EXPECT_EQ(console.finishedTurns, 1);
    // The answer can show before the log tail, polling, has delivered the session's first line.
    ASSERT_TRUE(pumpUntil([&] { return console->record().sessionId.has_value(); }, 60s));
    const QStringList logs = filesUnder(m_environment.codexSessionsRoot, "rollout-*.jsonl");
    ASSERT_EQ(logs.size(), 1);
    const std::optional<QString> sessionId = console->record().sessionId;
    ASSERT_TRUE(sessionId);
    EXPECT_TRUE(logs[0].endsWith("-" + *sessionId + ".jsonl")) << logs[0].toStdString();
    EXPECT_TRUE(TranscriptLocator::hasTranscript(AgentKind::codex, *sessionId, m_environment.claudeProjectsDir,
                                                 m_environment.codexSessionsRoot));
    // The terminal shows Codex's screen; the finished turn raised an OSC 9 notification with the answer
    // and a program-status report.
    expectScreenShows(console, {"OpenAI Codex", kCodexPrompt + " Please light the lanterns", first});
    EXPECT_TRUE(pumpUntil([&] { return console.notifications.contains(first.toUtf8()); }, 60s))
        << console.notifications.join('\n').toStdString();
    EXPECT_TRUE(pumpUntil(
        [&] {
            const QList<ProgramStatusRecord>& reports = console.engine().programStatuses();
            return reports.size() == 1 && reports[0].state == "done" && reports[0].app == "codex";
        },
        60s));
    ASSERT_NO_FATAL_FAILURE(stopAndWait(console));

    reply = second;
    const qsizetype callsBefore = m_fake.modelRequests().size();
    ASSERT_NO_FATAL_FAILURE(
        startAtPrompt(console, ConsoleController::StartMode::resume, kCodexPrompt, "codex_seconds_to_resumed_prompt"));
    EXPECT_EQ(console->record().sessionId, sessionId);
    console.finishedTurns = 0;
    ASSERT_NO_FATAL_FAILURE(turn(console, "Once more please", second, "codex_seconds_per_resumed_turn"));
    EXPECT_TRUE(pumpUntil([&] { return console->status().detail == second; }, 60s))
        << console->status().detail.value_or("(none)").toStdString();
    EXPECT_EQ(console->status().state, ConsoleState::ready);
    EXPECT_EQ(console.states, kOneTurn);
    EXPECT_EQ(console.finishedTurns, 1);
    EXPECT_EQ(console->record().sessionId, sessionId);
    const QList<testsupport::RecordedRequest> later = m_fake.modelRequests().mid(callsBefore);
    ASSERT_FALSE(later.isEmpty());
    EXPECT_TRUE(later[0].bodyContains("Please light the lanterns"));
    EXPECT_TRUE(later[0].bodyContains(first));
    EXPECT_TRUE(later[0].bodyContains("Once more please"));
}


// The rollout of a session, read whole.
QString rolloutText(const QString& sessionsRoot, const QString& sessionId) {
    const QStringList files = filesUnder(sessionsRoot, "rollout-*-" + sessionId + ".jsonl");
    return files.size() == 1 ? QString::fromUtf8(testsupport::readBytes(files[0])) : QString();
}

struct CodexSeat {
    const char* prompt;
    const char* answer;
};
constexpr CodexSeat kCodexSeats[] = {{"Walrus seat asks first.", "Walrus seat is answered."},
                                     {"Otter seat asks a moment later.", "Otter seat is answered."}};

TEST_F(RealAgents, TwoCodexConsolesStartedTogetherInOneFolderEachKeepTheirOwnSession) {
    const auto& seats = kCodexSeats;
    m_fake.setResponder([](const testsupport::RecordedRequest& request) {
        const auto& seats = kCodexSeats;
        // The answer to the last prompt of the conversation it was sent.
        qsizetype latest = -1;
        QString answer = QStringLiteral("Neither seat.");
        for (const CodexSeat& seat : seats) {
            const qsizetype at = request.body.lastIndexOf(QByteArray(seat.prompt));
            if (at > latest) {
                latest = at;
                answer = QString::fromUtf8(seat.answer);
            }
        }
        return answer;
    });
    Console& walrus = open(AgentKind::codex);
    Console& otter = open(AgentKind::codex);
    for (Console* console : {&walrus, &otter})
        ASSERT_NO_FATAL_FAILURE(
            startAtPrompt(*console, ConsoleController::StartMode::fresh, kCodexPrompt, "codex_seconds_to_prompt"));

    // Both prompts go out together, as a team launch or an orchestrator sends them: their Enters a moment apart.
    for (Console* console : {&walrus, &otter}) {
        console->finishedTurns = 0;
        console->states.clear();
    }
    ASSERT_TRUE(walrus->sendPrompt(QString::fromUtf8(seats[0].prompt), true));
    ASSERT_TRUE(otter->sendPrompt(QString::fromUtf8(seats[1].prompt), true));

    const Console* consoles[] = {&walrus, &otter};
    for (int i = 0; i < 2; ++i) {
        const Console& console = *consoles[i];
        SCOPED_TRACE(seats[i].prompt);
        ASSERT_TRUE(pumpUntil([&] { return console->record().sessionId.has_value(); }, 120s));
        ASSERT_TRUE(pumpUntil([&] { return console->status().detail == seats[i].answer; }, 120s))
            << console->status().detail.value_or("(none)").toStdString();
        // Its session is the one that holds its own prompt, not the other seat's.
        const QString rollout = rolloutText(m_environment.codexSessionsRoot, *console->record().sessionId);
        EXPECT_TRUE(rollout.contains(seats[i].prompt));
        EXPECT_FALSE(rollout.contains(seats[1 - i].prompt));
    }
    EXPECT_NE(walrus->record().sessionId, otter->record().sessionId);
    // Each followed its own turn once, to its end.
    pumpUntil([&] { return walrus.finishedTurns > 1 || otter.finishedTurns > 1; }, 3s);
    for (const Console* seat : consoles) {
        const Console& console = *seat;
        EXPECT_EQ(console.finishedTurns, 1);
        EXPECT_EQ(console.states, (States{ConsoleState::working, ConsoleState::ready}));
        EXPECT_EQ(console->status().state, ConsoleState::ready);
    }
}

TEST_F(RealAgents, ACodexTurnThatFailsSaysWhyAndKeepsTheLastAnswer) {
    const QString first = QStringLiteral("Lanterns lit along the pier.");
    m_fake.enqueueReply(first);
    Console& console = open(AgentKind::codex);
    ASSERT_NO_FATAL_FAILURE(
        startAtPrompt(console, ConsoleController::StartMode::fresh, kCodexPrompt, "codex_seconds_to_prompt"));
    ASSERT_NO_FATAL_FAILURE(turn(console, "Light the lanterns", first, "codex_seconds_per_turn"));
    ASSERT_TRUE(pumpUntil([&] { return console->status().lastAssistantMessage == first; }, 60s));

    // A refusal Codex does not retry: the turn fails, and its log line says why.
    const QString why = QStringLiteral("The fake service refuses this turn.");
    m_fake.setRefusal(testsupport::FakeModelService::Refusal{400, "invalid_request_error", why});
    ASSERT_TRUE(console->sendPrompt(QStringLiteral("Once more"), true));
    ASSERT_TRUE(pumpUntil([&] { return console->status().state == ConsoleState::error; }, 120s))
        << console.screenSince(0).right(2000).toStdString();
    EXPECT_TRUE(pumpUntil([&] { return console->status().detail.value_or("").contains(why); }, 60s))
        << console->status().detail.value_or("(none)").toStdString();
    // The failed turn had no answer of its own: the last one stays.
    pumpUntil([&] { return console->status().lastAssistantMessage != first; }, 2s);
    EXPECT_EQ(console->status().lastAssistantMessage, first);
}

}  // namespace
