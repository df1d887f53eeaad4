#pragma once

#include <QString>

#include <array>

namespace cobaltine {

// Whether an agent's command-line program can be used, as its own status command tells: what
// AgentCheck answers, what the agent rows of onboarding and settings show. Never stored.
enum class AgentReadiness {
    ready,          // installed and signed in with the user's subscription account
    notInstalled,   // no program of that name on the search path
    notSignedIn,    // installed, not signed in
    apiKey,         // signed in some other way (an API key), not with the subscription
    couldNotCheck,  // the status command did not answer in time, or its answer could not be read
};

// In case order.
inline constexpr std::array<AgentReadiness, 5> allAgentReadiness{
    AgentReadiness::ready, AgentReadiness::notInstalled, AgentReadiness::notSignedIn, AgentReadiness::apiKey,
    AgentReadiness::couldNotCheck};

// The case's name ("ready", "notInstalled", …), for logs.
QString rawValue(AgentReadiness readiness);

}  // namespace cobaltine
