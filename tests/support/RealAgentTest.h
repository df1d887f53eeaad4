#pragma once

#include "CobaltineKit/Agents/AgentRunner.h"

#include "support/AgentSandbox.h"
#include "support/FakeModelService.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace testsupport {

// The real Claude Code and Codex programs: skips the current test, with the reason, where they cannot be
// installed. The caller returns when IsSkipped().
inline void locateRealAgents(AgentPrograms& programs) {
    programs = locateAgents();
    if (!programs.available()) GTEST_SKIP() << "real agents unavailable: " << programs.unavailable.toStdString();
}

// The whole set-up of a test of the real agents, for fixtures that derive from another one as well: the programs
// (or the skip), the listening fake model service, and a sandbox that sends both agents to it. The caller returns
// when IsSkipped() or HasFatalFailure().
inline void setUpRealAgents(AgentPrograms& programs, const FakeModelService& fake,
                            std::unique_ptr<AgentSandbox>& sandbox) {
    locateRealAgents(programs);
    if (::testing::Test::IsSkipped()) return;
    ASSERT_TRUE(fake.isListening());
    sandbox = std::make_unique<AgentSandbox>(fake.baseUrl());
    ASSERT_TRUE(sandbox->isValid()) << sandbox->error().toStdString();
}

// Base of the tests that run the real agents: the set-up above in SetUp, and headless runs of the programs found.
// A derived SetUp calls this one first and returns when IsSkipped() or HasFatalFailure().
class RealAgentTest : public ::testing::Test {
protected:
    void SetUp() override { setUpRealAgents(m_programs, m_fake, m_sandbox); }

    // A headless runner of the programs found, over `base` (its PATH the search path).
    cobaltine::AgentRunner runner(const cobaltine::Environment& base) const {
        cobaltine::AgentRunner made;
        made.baseEnvironment = base;
        made.searchPath = base.value("PATH");
        made.claudeBinary = m_programs.claude;
        made.codexBinary = m_programs.codex;
        return made;
    }
    // A run that blocks, on a thread of its own while this one pumps, so the fake service answers meanwhile.
    template <typename Result>
    Result served(const std::function<Result()>& run) {
        std::optional<Result> result;
        std::thread worker([&] { result = run(); });
        const bool done = pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(150));
        worker.join();
        EXPECT_TRUE(done);
        return *result;
    }

    AgentPrograms m_programs;
    FakeModelService m_fake;
    std::unique_ptr<AgentSandbox> m_sandbox;
};

}  // namespace testsupport
