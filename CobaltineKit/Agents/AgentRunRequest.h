#pragma once

#include "CobaltineKit/Agents/BrainAgent.h"

#include <QString>

#include <chrono>

namespace cobaltine {

// One headless run of the user's agent: what it is told, the JSON Schema its answer must follow,
// where it runs and for how long. Built by the board assistant, the hand-off brief and the goal
// checker on whatever thread calls the runner.
struct AgentRunRequest {
    BrainAgent agent = BrainAgent::claude;
    QString systemPrompt;
    QString prompt;
    QString schema;                // a JSON Schema document as text
    QString cwd;                   // the child's working folder
    bool readsRepository = false;  // Claude Code may use its read-only file tools
    std::chrono::milliseconds timeout{60'000};

    friend bool operator==(const AgentRunRequest&, const AgentRunRequest&) = default;
};

}  // namespace cobaltine
