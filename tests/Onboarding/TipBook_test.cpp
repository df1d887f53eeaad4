/*
 * Checks the rules that decide which hint a board event earns, given the hints a user has already
 * seen. A signal and an onboarding state go in and at most one tip comes out; marking a tip as
 * shown is a separate step that returns a new state. The two meet in the list of shown tip names,
 * which is why the tests also pin the exact strings.
 */
#include "CobaltineKit/Onboarding/TipBook.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace cobaltine;

namespace {

// The identity is random because no rule depends on which console sent the signal. For a spawn,
// the number of cards is what matters.
BoardSignal spawnedWith(int cards) { return {BoardSignal::Spawned{QUuid::createUuid(), AgentKind::claude, cards}}; }
BoardSignal statusOf(ConsoleState state) { return {BoardSignal::Status{QUuid::createUuid(), state}}; }
BoardSignal resumeOfferedFor(int count) { return {BoardSignal::ResumeOffered{count}}; }

// Starts from a fresh state and changes just the two tip fields, so a case can't pass or fail
// because of other onboarding progress.
OnboardingState shownState(QStringList shown, bool enabled = true) {
    OnboardingState state = OnboardingState::fresh();
    state.tipsShown = std::move(shown);
    state.tipsEnabled = enabled;
    return state;
}

QString tipName(const std::optional<Tip>& tip) { return tip ? rawValue(*tip) : QStringLiteral("none"); }

}  // namespace

// Tips switched off silence everything. Otherwise a spawn earns focus-esc first, whatever the card
// count, and fit-all once focus-esc was shown and at least three cards exist. With five cards and
// only fit-all shown the result is still focus-esc; with focus-esc shown, two cards earn nothing
// and three earn fit-all. Names are matched whole and by case, so "Fit-All" doesn't count as
// shown.
TEST(TipBook, EachEventEarnsItsTipOnlyUntilItWasShown) {
    struct Case {
        const char* name;
        BoardSignal signal;
        OnboardingState state;
        std::optional<Tip> expected;
    };
    const QList<Case> cases = {
        {"the first spawn earns focus-esc", spawnedWith(1), shownState({}), Tip::focusEsc},
        {"the first spawn earns focus-esc even with five cards", spawnedWith(5), shownState({}), Tip::focusEsc},
        {"fit-all shown but not focus-esc: focus-esc first", spawnedWith(5), shownState({"fit-all"}), Tip::focusEsc},
        {"after focus-esc two cards earn nothing", spawnedWith(2), shownState({"focus-esc"}), std::nullopt},
        {"after focus-esc three cards earn fit-all", spawnedWith(3), shownState({"focus-esc"}), Tip::fitAll},
        {"both shown: a spawn earns nothing", spawnedWith(9), shownState({"focus-esc", "fit-all"}), std::nullopt},
        {"needs you earns needs-you", statusOf(ConsoleState::needsYou), shownState({}), Tip::needsYou},
        {"needs you again earns nothing", statusOf(ConsoleState::needsYou), shownState({"needs-you"}), std::nullopt},
        {"working earns nothing", statusOf(ConsoleState::working), shownState({}), std::nullopt},
        {"ready earns nothing", statusOf(ConsoleState::ready), shownState({}), std::nullopt},
        {"error earns nothing", statusOf(ConsoleState::error), shownState({}), std::nullopt},
        {"exited earns nothing", statusOf(ConsoleState::exited), shownState({}), std::nullopt},
        {"one offered conversation earns resume", resumeOfferedFor(1), shownState({}), Tip::resume},
        {"none offered earns nothing", resumeOfferedFor(0), shownState({}), std::nullopt},
        {"resume again earns nothing", resumeOfferedFor(3), shownState({"resume"}), std::nullopt},
        {"fit all earns nothing", {BoardSignal::FitAll{}}, shownState({}), std::nullopt},
        {"a submit earns nothing", {BoardSignal::Submitted{QUuid::createUuid()}}, shownState({}), std::nullopt},
        {"other strings do not count", spawnedWith(4), shownState({"focus-esc", "fit-all-later", "Fit-All"}),
         Tip::fitAll},
        {"tips off: a new user's first spawn earns nothing", spawnedWith(1), shownState({}, false), std::nullopt},
        {"tips off: needs you earns nothing", statusOf(ConsoleState::needsYou), shownState({}, false),
         std::nullopt},
        {"tips off: resume earns nothing", resumeOfferedFor(2), shownState({}, false), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Tip> earned = TipBook::tip(c.signal, c.state);
        EXPECT_EQ(earned, c.expected) << c.name << ": got " << tipName(earned).toStdString();
    }
}

// A new name goes to the end of the list and unknown names keep their place. Marking a tip twice
// returns an equal state, so callers may repeat it without growing the list.
TEST(TipBook, MarkingAppendsOnceAndKeepsOtherStrings) {
    const OnboardingState start = shownState({"from-a-newer-version", "resume"});
    const OnboardingState marked = TipBook::markShown(Tip::fitAll, start);
    EXPECT_EQ(marked.tipsShown, (QStringList{"from-a-newer-version", "resume", "fit-all"}));
    EXPECT_EQ(TipBook::markShown(Tip::resume, start), start);
    EXPECT_EQ(TipBook::markShown(Tip::fitAll, marked), marked);

    // Marked tips are never earned again.
    OnboardingState state = OnboardingState::fresh();
    // The lists are compared in order, so allTips and the finished state must name the tips in the
    // same sequence.
    for (Tip tip : allTips) state = TipBook::markShown(tip, state);
    EXPECT_EQ(state.tipsShown, OnboardingState::allDone().tipsShown);
    // Seven cards are over the three-card limit and focus-esc is already marked, so the mark for
    // fit-all alone keeps that signal from earning a tip.
    for (const BoardSignal& signal : {spawnedWith(1), spawnedWith(7), statusOf(ConsoleState::needsYou),
                                      resumeOfferedFor(4)})
        EXPECT_EQ(TipBook::tip(signal, state), std::nullopt) << signal.name().toStdString();
}

// The raw names are what the shown list stores. Renaming one would make a tip that was already
// seen count as new.
TEST(TipBook, TipsHaveTheirValuesAndTexts) {
    struct Case {
        Tip tip;
        const char* raw;
        const char* text;
    };
    const Case cases[] = {
        {Tip::focusEsc, "focus-esc",
         "Click a console to type in it. Esc goes to the agent; click empty board to step out."},
        {Tip::needsYou, "needs-you", "NEEDS YOU: this console is waiting for your answer."},
        {Tip::fitAll, "fit-all", "Press Ctrl+Shift+1 to fit every card on screen."},
        {Tip::resume, "resume", "Yes picks up each conversation where it stopped."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.tip), c.raw) << c.raw;
        EXPECT_EQ(tipText(c.tip), QString::fromUtf8(c.text)) << c.raw;
        // Reading the name back must give the same tip, so both directions have to change
        // together.
        EXPECT_EQ(fromRawValue<Tip>(QString::fromUtf8(c.raw)), c.tip) << c.raw;
    }
    // Lookup is case-sensitive, and an unknown name gives no value instead of a default tip.
    EXPECT_EQ(fromRawValue<Tip>(u"Fit-All"), std::nullopt);
}
