/*
 * Checks the order of the onboarding screens and the rule for showing the wizard at start. Both
 * are plain functions of their arguments: next maps a screen to its successor or nullopt, and
 * shouldShowWizard takes the saved state and an environment passed in as a value, so the cases do
 * not have to change the real one.
 */
#include "CobaltineKit/Onboarding/OnboardingFlow.h"

#include <gtest/gtest.h>

using namespace cobaltine;

TEST(OnboardingFlow, ScreensFollowInOrderAndEndAfterThePracticeOffer) {
    EXPECT_EQ(OnboardingFlow::next(OnboardingScreen::welcome), OnboardingScreen::agents);
    EXPECT_EQ(OnboardingFlow::next(OnboardingScreen::agents), OnboardingScreen::practiceOffer);
    EXPECT_EQ(OnboardingFlow::next(OnboardingScreen::practiceOffer), std::nullopt);
    QStringList names;
    for (OnboardingScreen screen : OnboardingFlow::screens) names << rawValue(screen);
    EXPECT_EQ(names, (QStringList{"welcome", "agents", "practiceOffer"}));
}

TEST(OnboardingFlow, TheWizardIsDueUntilDoneUnlessStartedForAProjectOrAMeasurement) {
    OnboardingState done = OnboardingState::fresh();
    done.welcomeDone = true;
    struct Case {
        const char* name;
        OnboardingState state;
        Environment environment;
        bool expected;
    };
    // An empty variable counts as unset: TQ_SPIKE_COUNT of "12" suppresses the wizard, while ""
    // leaves it due.
    const QList<Case> cases = {
        {"a new user", OnboardingState::fresh(), {{"HOME", "/home/u"}}, true},
        {"done", done, {}, false},
        {"a project to open", OnboardingState::fresh(), {{"TQ_OPEN_PROJECT", "/src/app"}}, false},
        {"an empty project to open", OnboardingState::fresh(), {{"TQ_OPEN_PROJECT", ""}}, true},
        {"a spike count", OnboardingState::fresh(), {{"TQ_SPIKE_COUNT", "12"}}, false},
        {"an empty spike count", OnboardingState::fresh(), {{"TQ_SPIKE_COUNT", ""}}, true},
        {"tips off do not matter", [] {
             OnboardingState state = OnboardingState::fresh();
             // Switching the tips off must not hide the wizard, which has its own flag in
             // welcomeDone.
             state.tipsEnabled = false;
             return state;
         }(), {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingFlow::shouldShowWizard(c.state, c.environment), c.expected) << c.name;
}
