/*
 * Picks a tip by the type of the event's payload, drops it when its key is already in tipsShown,
 * and adds keys to that list. Nothing is stored here: the caller has to keep the state markShown
 * returns, or the same event earns the same tip again.
 */
#include "CobaltineKit/Onboarding/TipBook.h"

namespace cobaltine {

namespace TipBook {

namespace {

constexpr int kCardsWorthFitting = 3;

}  // namespace

std::optional<Tip> tip(const BoardSignal& signal, const OnboardingState& state) {
    if (!state.tipsEnabled) return std::nullopt;
    const auto unseen = [&state](Tip tip) -> std::optional<Tip> {
        if (state.tipsShown.contains(rawValue(tip))) return std::nullopt;
        return tip;
    };
    if (const auto* spawned = std::get_if<BoardSignal::Spawned>(&signal.payload)) {
        // The first console ever earns focusEsc, however many cards there are.
        if (auto focus = unseen(Tip::focusEsc)) return focus;
        // With focusEsc unseen, a spawn that makes five cards still returned focusEsc above; a
        // later spawn earns fitAll, at 3 cards but not at 2.
        if (spawned->cardsOnBoard >= kCardsWorthFitting) return unseen(Tip::fitAll);
        return std::nullopt;
    }
    if (const auto* status = std::get_if<BoardSignal::Status>(&signal.payload)) {
        if (status->state == ConsoleState::needsYou) return unseen(Tip::needsYou);
        return std::nullopt;
    }
    if (const auto* offered = std::get_if<BoardSignal::ResumeOffered>(&signal.payload)) {
        if (offered->count >= 1) return unseen(Tip::resume);
        return std::nullopt;
    }
    return std::nullopt;
}

OnboardingState markShown(Tip tip, OnboardingState state) {
    const QString value = rawValue(tip);
    if (!state.tipsShown.contains(value)) state.tipsShown.append(value);
    return state;
}

}  // namespace TipBook

}  // namespace cobaltine
