#pragma once

#include "CobaltineKit/Board/BoardSignal.h"
#include "CobaltineKit/Onboarding/OnboardingState.h"
#include "CobaltineKit/Onboarding/Tip.h"

#include <optional>

namespace cobaltine {

// Which board tip a board event earns, and marking a tip as shown: pure functions of the event and the
// onboarding state. The onboarding model calls them on the main thread for every event of the user's board.
namespace TipBook {

// None while tips are off. A spawn earns focusEsc until it was shown, then fitAll once three or more cards
// are on the board; a console that starts needing the user earns needsYou; an offer to resume one or more
// conversations earns resume. A tip already in `tipsShown` is never earned again; other events earn nothing.
std::optional<Tip> tip(const BoardSignal& signal, const OnboardingState& state);

// `state` with the tip's raw value appended to `tipsShown`, or unchanged when it is there already.
OnboardingState markShown(Tip tip, OnboardingState state);

}  // namespace TipBook

}  // namespace cobaltine
