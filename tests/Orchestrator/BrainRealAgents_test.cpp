// The board assistant through the real Claude Code and Codex programs against the fake model service:
// the request it makes, the answer read back through the programs' own structured output, and the
// validated actions it gives.
#include "CobaltineKit/Orchestrator/Brain.h"

#include "support/ActionPrinting.h"
#include "support/RealAgentTest.h"
#include "support/Wait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <thread>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::AgentSandbox;
using testsupport::FakeModelService;

namespace {

// Drawn once per run of the program. It must stay above kContext, because member() copies it into
// every console and initialization within one file follows the order of definition.
const QUuid kBoard = QUuid::createUuid();

FleetMember member(const QString& name, AgentKind agent) {
    FleetMember m;
    m.id = QUuid::createUuid();
    m.name = name;
    m.agent = agent;
    m.workspaceId = kBoard;
    m.isRunning = true;
    return m;
}

// One agent console and one shell, both on kBoard; the three remaining lists stay empty, so the
// spawn has no team or preset to refer to.
const BoardContext kContext{kBoard, {member("Zarnel", AgentKind::claude), member("Tess", AgentKind::zsh)}, {}, {}, {}};
// Not a command the local parser understands, so the agent is asked.
const QString kCommand = QStringLiteral("get me two more codex helpers, please");
// Every key of the item is written out, with null for those a spawn does not use. Count 2 and
// agent codex come back as the validated text "Spawn 2 Codex".
const QString kAnswer = QStringLiteral(
    R"({"kind":"actions","actions":[{"type":"spawn","agent":"codex","count":2,"team":null,"name":null,"role":null,"targets":null,"text":null,"from":null,"to":null}]})");

// Every text in a JSON value, at any depth.
void collectTexts(const QJsonValue& value, QStringList& texts) {
    // Only values are collected, not object keys, and a text that itself holds JSON is kept as one
    // text and not parsed further.
    if (value.isString()) texts.append(value.toString());
    if (value.isArray()) {
        for (const QJsonValue item : value.toArray()) collectTexts(item, texts);
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) collectTexts(it.value(), texts);
    }
}

// Shares one board between the request and the check: m_snapshot is built from kContext's members,
// goes into each run, and is rendered again to look for the prompt in the recorded call.
class BrainRealAgents : public testsupport::RealAgentTest {
protected:
    void SetUp() override {
        RealAgentTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        Workspace workspace;
        workspace.name = QStringLiteral("Main");
        m_snapshot = BoardSnapshot::make(workspace, kContext.members, std::nullopt, {});
    }

    Brain brain(BrainAgent agent, const Environment& base) const {
        Brain b;
        b.agent = agent;
        b.runner = runner(base);
        return b;
    }
    BrainOutcome runServed(const Brain& b) {
        return served<BrainOutcome>([&] { return b.run(kCommand, kContext, m_snapshot); });
    }
    // Compares the whole outcome, including the flag for an answer from the assistant, so the same
    // spawn found by the local parser would not pass.
    void expectSpawnOfTwoCodex(const BrainOutcome& outcome) const {
        std::ostringstream shown;
        PrintTo(outcome, &shown);
        EXPECT_EQ(outcome, BrainOutcome::actions(
                               {{{ResolvedAction::Spawn{AgentKind::codex, 2, {}}}, false, "Spawn 2 Codex"}}, {}, true))
            << shown.str();
    }
    // Whether a model call carried the prompt whole: the board's JSON line and the command as typed.
    bool carriesThePrompt(const testsupport::RecordedRequest& call) const {
        // Must match the prompt's layout to the character. It is searched for inside each text,
        // since the programs may put words of their own around it.
        const QString prompt = "Board:\n" + m_snapshot.jsonText() + "\n\nCommand: " + kCommand;
        QStringList texts;
        collectTexts(call.json, texts);
        return std::any_of(texts.cbegin(), texts.cend(), [&](const QString& text) { return text.contains(prompt); });
    }

    BoardSnapshot m_snapshot;
};

TEST_F(BrainRealAgents, ClaudeAnswersWithActionsTheValidatorAccepts) {
    // The reply is queued before the run starts, so it is waiting when the program makes its model
    // call.
    m_fake.enqueueReply(kAnswer);
    expectSpawnOfTwoCodex(runServed(brain(BrainAgent::claude, m_sandbox->baseEnvironment())));
    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_TRUE(testsupport::asksForToolCall(calls.first(), "StructuredOutput"));
    EXPECT_TRUE(carriesThePrompt(calls.first()));
    EXPECT_TRUE(calls.first().bodyContains("You control Mirvel, a Linux board"));
    EXPECT_TRUE(m_snapshot.jsonText().startsWith("{"));
}

TEST_F(BrainRealAgents, CodexAnswersWithActionsTheValidatorAccepts) {
    m_fake.enqueueReply(kAnswer);
    expectSpawnOfTwoCodex(runServed(brain(BrainAgent::codex, m_sandbox->baseEnvironment())));
    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first().path, "/v1/responses");
    EXPECT_TRUE(carriesThePrompt(calls.first()));
    EXPECT_TRUE(calls.first().bodyContains("You control Mirvel, a Linux board"));
    EXPECT_TRUE(calls.first().bodyContains("deployPreset"));  // the schema went along
}

TEST_F(BrainRealAgents, ClaudeWithoutCredentialsIsNotLoggedIn) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Built from nothing rather than from the sandbox's environment: PATH is kept so that claude
    // is found, while HOME and the config folder point into an empty directory that holds no
    // login.
    const Environment base{{"PATH", m_sandbox->baseEnvironment().value("PATH")},
                           {"HOME", home.path()},
                           {"CLAUDE_CONFIG_DIR", home.path() + "/.claude"},
                           {"LANG", "C.UTF-8"}};
    EXPECT_EQ(runServed(brain(BrainAgent::claude, base)),
              BrainOutcome::failed("Brain unavailable: claude is not logged in"));
    // The missing login has to end the run before a model call is made.
    EXPECT_TRUE(m_fake.modelRequests().isEmpty());
}

}  // namespace
