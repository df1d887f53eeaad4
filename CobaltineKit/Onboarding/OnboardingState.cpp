/*
 * Makes the two starting states and converts a state to and from JSON. fromJson and toJson name
 * the same five keys, so a new field needs a line in both or it is lost between a save and the
 * next load.
 */
#include "CobaltineKit/Onboarding/OnboardingState.h"

#include "CobaltineKit/Onboarding/Tip.h"

namespace cobaltine {

OnboardingState OnboardingState::fresh() { return {}; }

OnboardingState OnboardingState::allDone() {
    OnboardingState state;
    state.welcomeDone = true;
    // Taken from allTips as it is now: a state saved today doesn't list a tip added later.
    for (Tip tip : allTips) state.tipsShown.append(rawValue(tip));
    return state;
}

JsonResult<OnboardingState> OnboardingState::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    OnboardingState state;
    state.v = in.required<qint64>(u"v");
    state.welcomeDone = in.required<bool>(u"welcomeDone");
    state.doneAt = in.optional<QDateTime>(u"doneAt");
    state.tipsEnabled = in.required<bool>(u"tipsEnabled");
    state.tipsShown = in.required<QStringList>(u"tipsShown");
    // The reads above aren't checked one by one; success or failure for the whole object comes
    // from here.
    return in.finish(std::move(state));
}

JsonResult<QJsonObject> OnboardingState::toJson() const {
    JsonObjectWriter out;
    out.put(u"v", v);
    out.put(u"welcomeDone", welcomeDone);
    out.putIfPresent(u"doneAt", doneAt);
    out.put(u"tipsEnabled", tipsEnabled);
    out.put(u"tipsShown", tipsShown);
    return out.finish();
}

}  // namespace cobaltine
