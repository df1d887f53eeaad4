/*
 * Checks the value type that reports what happened on the board. A signal wraps one of several
 * payload structs, and its kind, name and console id are derived from the payload it holds. The
 * first test pins those derived values and their order, the second pins equality.
 */
#include "CobaltineKit/Board/BoardSignal.h"

#include <gtest/gtest.h>

using cobaltine::AgentKind;
using cobaltine::BoardSignal;
using cobaltine::ConsoleState;

namespace {

// Fixed ids that differ in the last digit, so a comparison that ignores the id fails the same way
// in each run.
const QUuid one = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
const QUuid two = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));

}  // namespace

TEST(BoardSignal, CasesComeInTheirOrderWithTheirNames) {
    struct Case {
        const char* name;
        BoardSignal signal;
        BoardSignal::Kind kind;
        QUuid consoleId;
    };
    // The rows must stay in the order of the enum, since the loop compares each kind's number with
    // the row index. The name is also data here, not just a label. Signals without a console, such
    // as resumeOffered, give a null QUuid.
    const std::vector<Case> cases = {
        {"submitted", {BoardSignal::Submitted{one}}, BoardSignal::Kind::submitted, one},
        {"moved", {BoardSignal::Moved{one}}, BoardSignal::Kind::moved, one},
        {"resized", {BoardSignal::Resized{one}}, BoardSignal::Kind::resized, one},
        {"spawned", {BoardSignal::Spawned{two, AgentKind::codex, 3}}, BoardSignal::Kind::spawned, two},
        {"status", {BoardSignal::Status{one, ConsoleState::needsYou}}, BoardSignal::Kind::status, one},
        {"resumeOffered", {BoardSignal::ResumeOffered{4}}, BoardSignal::Kind::resumeOffered, QUuid()},
        {"panned", {BoardSignal::Panned{}}, BoardSignal::Kind::panned, QUuid()},
        {"zoomed", {BoardSignal::Zoomed{}}, BoardSignal::Kind::zoomed, QUuid()},
        {"fitAll", {BoardSignal::FitAll{}}, BoardSignal::Kind::fitAll, QUuid()},
        {"resumedAll", {BoardSignal::ResumedAll{}}, BoardSignal::Kind::resumedAll, QUuid()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.signal.kind(), c.kind) << c.name;
        // A case inserted in the middle of the enum shifts the later numbers and fails here, even
        // if the kinds still match by name.
        EXPECT_EQ(int(c.signal.kind()), int(i)) << c.name;
        EXPECT_EQ(c.signal.name(), QString::fromLatin1(c.name)) << c.name;
        EXPECT_EQ(c.signal.consoleId(), c.consoleId) << c.name;
    }
}

TEST(BoardSignal, EqualWhenTheCaseAndThePayloadAreEqual) {
    struct Case {
        const char* name;
        BoardSignal a;
        BoardSignal b;
        bool equal;
    };
    // Each payload field is varied alone while the others stay equal, so a field left out of the
    // comparison shows up as a wrong match. Moved and Resized carry the same id to prove that the
    // case itself counts.
    const std::vector<Case> cases = {
        {"same case, same console", {BoardSignal::Moved{one}}, {BoardSignal::Moved{one}}, true},
        {"same case, another console", {BoardSignal::Moved{one}}, {BoardSignal::Moved{two}}, false},
        {"another case, same console", {BoardSignal::Moved{one}}, {BoardSignal::Resized{one}}, false},
        {"spawned with the same payload",
         {BoardSignal::Spawned{one, AgentKind::claude, 2}},
         {BoardSignal::Spawned{one, AgentKind::claude, 2}},
         true},
        {"spawned with another agent",
         {BoardSignal::Spawned{one, AgentKind::claude, 2}},
         {BoardSignal::Spawned{one, AgentKind::zsh, 2}},
         false},
        {"spawned with another card count",
         {BoardSignal::Spawned{one, AgentKind::claude, 2}},
         {BoardSignal::Spawned{one, AgentKind::claude, 3}},
         false},
        {"status with another state",
         {BoardSignal::Status{one, ConsoleState::working}},
         {BoardSignal::Status{one, ConsoleState::error}},
         false},
        {"resume offers of other counts", {BoardSignal::ResumeOffered{1}}, {BoardSignal::ResumeOffered{2}}, false},
        {"payload-less cases equal themselves", {BoardSignal::FitAll{}}, {BoardSignal::FitAll{}}, true},
        {"payload-less cases differ from one another", {BoardSignal::Panned{}}, {BoardSignal::Zoomed{}}, false},
    };
    for (const Case& c : cases) {
        // Equality is checked in both directions, so it has to be symmetric.
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
}
