#pragma once

#include "CobaltineKit/Onboarding/OnboardingState.h"
#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QString>

#include <array>
#include <optional>

namespace cobaltine {

// A screen of the welcome wizard; never stored.
enum class OnboardingScreen { welcome, agents, practiceOffer };

// "welcome", "agents", "practiceOffer".
QString rawValue(OnboardingScreen screen);

// The welcome wizard's order of screens and whether it opens at start. Pure; the onboarding model calls it
// on the main thread.
namespace OnboardingFlow {

// welcome, agents, practiceOffer.
inline constexpr std::array<OnboardingScreen, 3> screens{OnboardingScreen::welcome, OnboardingScreen::agents,
                                                          OnboardingScreen::practiceOffer};

// The screen after `screen`; none after the last.
std::optional<OnboardingScreen> next(OnboardingScreen screen);

// Whether the wizard opens at start: not once it was done, and not when the process was started to open a
// project or to measure (`TQ_OPEN_PROJECT` or `TQ_SPIKE_COUNT` set and not empty).
bool shouldShowWizard(const OnboardingState& state, const Environment& environment);

}  // namespace OnboardingFlow

}  // namespace cobaltine
