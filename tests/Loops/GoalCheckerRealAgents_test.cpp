// Goal judgements through the real Claude Code and Codex programs against the fake model services: the
// answer comes back through each program's own structured output and decides the verdict.
#include "CobaltineKit/Loops/GoalChecker.h"

#include "support/LoopHost.h"
#include "support/RealAgentTest.h"
#include "support/Wait.h"

#include <QDir>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

class GoalJudgeRealAgents : public testsupport::RealAgentTest {
protected:
    GoalChecker checker() const {
        GoalChecker c;
        c.runner.baseEnvironment = m_sandbox->baseEnvironment();
        c.runner.searchPath = c.runner.baseEnvironment.value("PATH");
        c.runner.claudeBinary = m_programs.claude;
        c.runner.codexBinary = m_programs.codex;
        c.shell = "/bin/bash";
        return c;
    }
    // The check blocks; the fake service answers on this thread meanwhile.
    GoalVerdict judgeServed(BrainAgent agent, const QStringList& answers) {
        for (const QString& answer : answers) m_fake.enqueueReply(answer);
        const GoalChecker c = checker();
        std::optional<GoalVerdict> verdict;
        std::thread worker([&] {
            verdict = c.check(LoopGoal::agentJudges("Do all tests pass?"), m_sandbox->projectDir(), agent);
        });
        const bool done = testsupport::pumpUntil([&] { return verdict.has_value(); }, 150s);
        worker.join();
        EXPECT_TRUE(done);
        return verdict.value_or(GoalVerdict::failed("<no verdict>"));
    }
    // Whether the model was asked about the goal with the judge's own words.
    bool askedAboutTheGoal() const {
        const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
        return !calls.isEmpty() && calls.first().bodyContains("Goal: Do all tests pass?") &&
               calls.first().bodyContains("You check whether a goal is reached in a software project.");
    }
};

}  // namespace

// Claude Code checks its structured output against the schema itself: an answer without "reason" goes back to
// the model with the schema's complaint, and the mended answer is the one the judge reads.
TEST_F(GoalJudgeRealAgents, ClaudeSaysMetWithAnEmptyReasonOnceItsAnswerFitsTheSchema) {
    EXPECT_EQ(judgeServed(BrainAgent::claude, {R"({"met":true})", R"({"met":true,"reason":""})"}),
              GoalVerdict::met(""));
    EXPECT_TRUE(askedAboutTheGoal());
    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_GE(calls.size(), 2);
    EXPECT_TRUE(testsupport::asksForToolCall(calls.first(), "StructuredOutput"));
    EXPECT_TRUE(calls[1].bodyContains("reason"));
    EXPECT_TRUE(calls[1].bodyContains("tool_result"));
    EXPECT_TRUE(QDir(m_sandbox->projectDir()).isEmpty());  // it only read
}

TEST_F(GoalJudgeRealAgents, CodexSaysMetWithoutAReason) {
    EXPECT_EQ(judgeServed(BrainAgent::codex, {R"({"met":true})"}), GoalVerdict::met(""));
    EXPECT_TRUE(askedAboutTheGoal());
    EXPECT_EQ(m_fake.modelRequests().first().path, "/v1/responses");
    EXPECT_TRUE(m_fake.modelRequests().first().bodyContains("additionalProperties"));  // the schema went along
    EXPECT_TRUE(QDir(m_sandbox->projectDir()).isEmpty());
}

// Codex writes its answer as the model gave it; "met" as text is then not an answer.
TEST_F(GoalJudgeRealAgents, CodexWithMetAsTextIsNotTheExpectedFormat) {
    EXPECT_EQ(judgeServed(BrainAgent::codex, {R"({"met":"true","reason":"All green."})"}),
              GoalVerdict::failed("the answer was not in the expected format"));
}
