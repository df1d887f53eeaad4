/*
 * Gives the order of the welcome wizard's screens and decides whether it opens at start. next()
 * steps through the `screens` array, so reordering that array reorders the wizard.
 */
#include "CobaltineKit/Onboarding/OnboardingFlow.h"

#include <algorithm>

namespace cobaltine {

QString rawValue(OnboardingScreen screen) {
    switch (screen) {
    case OnboardingScreen::welcome: return QStringLiteral("welcome");
    case OnboardingScreen::agents: return QStringLiteral("agents");
    case OnboardingScreen::practiceOffer: return QStringLiteral("practiceOffer");
    }
    return {};
}

namespace OnboardingFlow {

std::optional<OnboardingScreen> next(OnboardingScreen screen) {
    const auto at = std::find(screens.begin(), screens.end(), screen);
    // Not found is tested first, so at + 1 is never formed from the end. agents gives
    // practiceOffer; practiceOffer gives none.
    if (at == screens.end() || at + 1 == screens.end()) return std::nullopt;
    return *(at + 1);
}

bool shouldShowWizard(const OnboardingState& state, const Environment& environment) {
    if (state.welcomeDone) return false;
    // One non-empty variable is enough. The state isn't changed, so a later start without them can
    // still show the wizard.
    for (const char* variable : {"TQ_OPEN_PROJECT", "TQ_SPIKE_COUNT"})
        if (!environment.value(QLatin1String(variable)).isEmpty()) return false;
    return true;
}

}  // namespace OnboardingFlow

}  // namespace cobaltine
