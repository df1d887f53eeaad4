#pragma once

#include "support/AgentSandbox.h"
#include "support/FakeModelService.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// Base of the tests that run the real Claude Code and Codex programs: skipped, with the reason, where they
// cannot be installed; otherwise a listening fake model service and a sandbox that sends both agents to it.
// A derived SetUp calls this one first and returns when IsSkipped() or HasFatalFailure().
class RealAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_programs = locateAgents();
        if (!m_programs.available())
            GTEST_SKIP() << "real agents unavailable: " << m_programs.unavailable.toStdString();
        ASSERT_TRUE(m_fake.isListening());
        m_sandbox = std::make_unique<AgentSandbox>(m_fake.baseUrl());
        ASSERT_TRUE(m_sandbox->isValid()) << m_sandbox->error().toStdString();
    }

    AgentPrograms m_programs;
    FakeModelService m_fake;
    std::unique_ptr<AgentSandbox> m_sandbox;
};

}  // namespace testsupport
