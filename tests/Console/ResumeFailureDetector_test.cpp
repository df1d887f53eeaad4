/*
 * Checks how a failed conversation resume is recognised from what an agent printed, how it exited
 * and when. Output chunks go in through observe, and sawPhrase turns true once the
 * missing-conversation sentence is found with the session's own id. isResumeFailure then weighs
 * agent, exit code and time, and a true answer spends the detector. Times are passed in as offsets
 * from one fixed start, so no test waits on a real clock.
 */
#include "CobaltineKit/Console/ResumeFailureDetector.h"

#include <gtest/gtest.h>

using cobaltine::ResumeFailureDetector;

namespace {

// isResumeFailure accepts this test-local enum as it is, so it is not tied to one agent type. In
// failure messages int(agent) prints 0 for claude, 1 for codex and 2 for zsh.
enum class Agent { claude, codex, zsh };

const QDateTime kDetectorStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
const QString kSession = QStringLiteral("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");

// Armed, with a session and a limit of 8.0 seconds. at() counts in milliseconds, so the deadline
// is at(8000).
ResumeFailureDetector resuming() { return ResumeFailureDetector(true, kSession, 8.0, kDetectorStart); }

QDateTime at(int ms) { return kDetectorStart.addMSecs(ms); }

}  // namespace

// Neither chunk holds the whole sentence. Joined, with colour codes dropped and the line break
// turned into one space, they read "session ID: " followed by the id.
TEST(ResumeFailureDetector, FindsTheMessageSplitAcrossChunksWithColoursAndLineBreaks) {
    ResumeFailureDetector detector = resuming();
    detector.observe("\x1b[?25l\x1b[31mError: No conversation found with session", at(100));
    EXPECT_FALSE(detector.sawPhrase());
    detector.observe(" ID:\r\n\x1b[1m" + kSession.toUtf8() + "\x1b[0m\r\n", at(200));
    EXPECT_TRUE(detector.sawPhrase());

    EXPECT_TRUE(detector.isResumeFailure(Agent::claude, 1, at(300)));
    // It fires once.
    EXPECT_FALSE(detector.isResumeFailure(Agent::claude, 1, at(400)));
    // Codex needs no printed phrase, so this false comes from the detector being spent.
    EXPECT_FALSE(detector.isResumeFailure(Agent::codex, 1, at(400)));
}

// The other id shares the start "0199a1b2-" with kSession; a common prefix is not enough, the full
// id has to follow.
TEST(ResumeFailureDetector, AnotherSessionsMessageIsNotOurs) {
    ResumeFailureDetector detector = resuming();
    detector.observe("No conversation found with session ID: 0199a1b2-other", at(10));
    EXPECT_FALSE(detector.sawPhrase());
    EXPECT_FALSE(detector.isResumeFailure(Agent::claude, 1, at(20)));
}

// Codes 1 and 126 count as a failed resume, while 0, 127, 128 and above, and -1 do not. Claude
// must also have printed the phrase, Codex fires on the code alone, and a shell does not fire even
// with both.
TEST(ResumeFailureDetector, ExitCodesAndAgentsThatCount) {
    struct Case {
        Agent agent;
        int code;
        bool printed;
        bool fires;
    };
    const Case cases[] = {
        {Agent::claude, 1, true, true},    {Agent::claude, 126, true, true},  {Agent::claude, 1, false, false},
        {Agent::codex, 1, false, true},    {Agent::codex, 126, false, true},  {Agent::zsh, 1, true, false},
        {Agent::claude, 0, true, false},   {Agent::codex, 0, false, false},   {Agent::claude, 127, true, false},
        {Agent::codex, 127, false, false}, {Agent::claude, 128, true, false}, {Agent::codex, 137, false, false},
        {Agent::codex, 255, false, false}, {Agent::claude, -1, true, false},
    };
    for (const Case& c : cases) {
        ResumeFailureDetector detector = resuming();
        if (c.printed) detector.observe("No conversation found with session ID: " + kSession.toUtf8(), at(10));
        EXPECT_EQ(detector.isResumeFailure(c.agent, c.code, at(20)), c.fires)
            << "agent " << int(c.agent) << " code " << c.code << " printed " << c.printed;
        // A refused exit leaves the detector able to fire; a fired one is spent.
        EXPECT_EQ(detector.isActive(), !c.fires);
    }
}

// The limit is exclusive and applies to both calls: 7999 ms is in time, 8000 ms is too late.
TEST(ResumeFailureDetector, NothingCountsAtOrAfterTheDeadline) {
    const QByteArray message = "No conversation found with session ID: " + kSession.toUtf8();
    {
        ResumeFailureDetector detector = resuming();
        detector.observe(message, at(8000));
        EXPECT_FALSE(detector.sawPhrase());
    }
    {
        ResumeFailureDetector detector = resuming();
        detector.observe(message, at(7999));
        EXPECT_TRUE(detector.sawPhrase());
        EXPECT_FALSE(detector.isResumeFailure(Agent::claude, 1, at(8000)));
        EXPECT_FALSE(detector.isResumeFailure(Agent::codex, 1, at(9000)));
        // The two late questions above neither spent the detector nor closed it, so an exit timed
        // before the deadline still fires.
        EXPECT_TRUE(detector.isResumeFailure(Agent::claude, 1, at(7999)));
    }
}

TEST(ResumeFailureDetector, FreshStartsAndDisarmedDetectorsNeverFire) {
    ResumeFailureDetector fresh(false, std::nullopt, 8.0, kDetectorStart);
    // The sentence stops where the id would follow. Without a session this bare text must not
    // count as a match.
    fresh.observe("No conversation found with session ID: ", at(10));
    EXPECT_FALSE(fresh.sawPhrase());
    EXPECT_FALSE(fresh.isResumeFailure(Agent::codex, 1, at(20)));

    // Active but without a session there is nothing to look for.
    ResumeFailureDetector noSession(true, std::nullopt, 8.0, kDetectorStart);
    noSession.observe("No conversation found with session ID: ", at(10));
    EXPECT_FALSE(noSession.sawPhrase());

    ResumeFailureDetector disarmed = resuming();
    disarmed.observe("No conversation found with session ID: " + kSession.toUtf8(), at(10));
    // The phrase was already seen and code 1 is in time, so disarm alone has to hold the answer
    // back.
    disarmed.disarm();
    EXPECT_FALSE(disarmed.isResumeFailure(Agent::claude, 1, at(20)));
}

TEST(ResumeFailureDetector, KeepsOnlyTheLastOutputBytes) {
    ResumeFailureDetector detector = resuming();
    // The filler overruns the 4096 bytes kept, but the 75-byte message arrives last and stays
    // whole. It follows the last x directly, so a match may start in the middle of a run of text.
    detector.observe(QByteArray(10000, 'x'), at(10));
    detector.observe("No conversation found with session ID: " + kSession.toUtf8(), at(20));
    EXPECT_TRUE(detector.sawPhrase());

    // The start of the message pushed out by more than 4096 bytes of other output is lost.
    ResumeFailureDetector pushed = resuming();
    pushed.observe("No conversation found with ", at(10));
    pushed.observe(QByteArray(4096, 'y'), at(20));
    pushed.observe("session ID: " + kSession.toUtf8(), at(30));
    EXPECT_FALSE(pushed.sawPhrase());
}

// Colour codes vanish without a gap, while a cursor move to a column becomes a space, since it
// separates words on screen. Title and link sequences go but the link's text stays. Runs of blanks
// and line breaks shrink to one space, and a sequence cut off at the end is dropped.
TEST(ResumeFailureDetector, CleaningRules) {
    const struct {
        // Where a digit follows \x1b the literal is split, because \x1b7 would be read as one hex
        // escape.
        const char* raw;
        const char* clean;
    } cases[] = {
        {"a\x1b[31mred\x1b[0m b", "ared b"},
        {"one\x1b[12Gtwo", "one two"},
        {"one \x1b[5G two", "one two"},
        {"x\x1b]0;title\x07y", "xy"},
        {"x\x1b]8;;http://a\x1b\\link\x1b]8;;\x1b\\y", "xlinky"},
        {"x\x1b]unterminated", "x"},
        {"\x1b(Bplain", "plain"},
        {"\x1b"
         "7saved\x1b"
         "8",
         "saved"},
        {"a\r\n\r\n  b\nc", "a b c"},
        {"tail\x1b", "tail"},
        {"tail\x1b[12", "tail"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResumeFailureDetector::clean(QString::fromUtf8(c.raw)), QString::fromUtf8(c.clean)) << c.raw;
}
