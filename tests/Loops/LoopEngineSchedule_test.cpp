// Schedules and time limits: the grid anchored on the moment a loop was switched on, catching up after a
// restart or a hidden board, and the time limit that ends a loop on any board.
#include "CobaltineKit/Loops/LoopEngine.h"

#include "support/LoopHost.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cobaltine;
using testsupport::makeTestLoop;

namespace {

using LoopSchedule = testsupport::LoopEngineTest;

// Times are in UTC on one fixed day, so no clock change can shift the grid between two of them.
QDateTime scheduleTime(int hour, int minute) { return QDateTime(QDate(2025, 3, 3), QTime(hour, minute), Qt::UTC); }

QString hhmm(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm")); }

}  // namespace

TEST_F(LoopSchedule, RunsOnTheGridOfItsStartAndOnceWhenAHiddenBoardIsShownAgain) {
    struct Case {
        const char* name;
        qint64 minutes;
        int hideFrom;  // minutes after 10:00, -1 for never
        int hideUntil;
        QStringList runs;  // ticking every minute from 10:00 to 12:10
    };
    // Built by a loop because it has 26 entries, 10:05 to 12:10. A stored interval of 3 minutes is
    // raised to 5, so none of the runs falls on 10:03 or 10:06.
    QStringList everyFive;
    for (int m = 5; m <= 130; m += 5) everyFive.append(hhmm(scheduleTime(10, 0).addSecs(m * 60)));
    // In the hidden case 10:30, 11:00 and 11:30 are missed. They become one run at 11:47, when the
    // board is back, and the next comes at 12:00. Counting 30 minutes from the late run would give
    // 12:17 instead.
    const Case cases[] = {
        {"30 minutes", 30, -1, -1, {"10:30", "11:00", "11:30", "12:00"}},
        {"30 minutes, hidden 10:25 to 11:47", 30, 25, 107, {"11:47", "12:00"}},
        {"3 minutes run every 5", 3, -1, -1, everyFive},
    };
    for (const Case& c : cases) {
        reset();
        host.addConsole("Zarnel", board);
        // The clock has to be set before the loop is added, because switching it on takes the
        // current time as the grid's anchor.
        host.clock = scheduleTime(10, 0);
        const QUuid loop = addLoop(makeTestLoop("status?", LoopTrigger::schedule(c.minutes)));
        for (int minute = 0; minute <= 130; ++minute) {
            host.clock = scheduleTime(10, 0).addSecs(minute * 60);
            // The end is exclusive: minute 107 is 11:47, the first tick at which the board is on
            // show again.
            const bool hidden = c.hideFrom >= 0 && minute >= c.hideFrom && minute < c.hideUntil;
            // A fresh id stands for some other board being on show, which hides this one.
            host.active = hidden ? std::optional(QUuid::createUuid()) : std::optional(board);
            engine->tick();
        }
        QStringList times;
        for (const auto& s : host.sent) times.append(hhmm(s.at));
        EXPECT_EQ(times, c.runs) << c.name;
        EXPECT_EQ(stored(loop).runs, c.runs.size()) << c.name;
    }
}

// The loop comes in through setLoops as stored data, so its grid must be taken from startedAt and
// not from the moment of loading.
TEST_F(LoopSchedule, ALoadedLoopCatchesUpOnceAndKeepsItsGrid) {
    host.addConsole("Zarnel", board);
    LoopRecord loop = makeTestLoop("standup", LoopTrigger::schedule(60));
    loop.enabled = true;
    loop.startedAt = scheduleTime(9, 0);
    loop.lastRunAt = scheduleTime(11, 0);
    host.clock = scheduleTime(13, 20);
    engine->setLoops({loop}, board);
    EXPECT_TRUE(host.changes.isEmpty());  // loading reports nothing

    engine->tick();
    ASSERT_EQ(host.sent.size(), 1);  // the missed 12:00 and 13:00 collapse into one run
    // A minute before the next grid point of the 9:00 start nothing may be sent. At 14:00 the
    // second run follows, although only 40 minutes have passed since the catch-up at 13:20.
    host.clock = scheduleTime(13, 59);
    engine->tick();
    EXPECT_EQ(host.sent.size(), 1);
    host.clock = scheduleTime(14, 0);
    engine->tick();
    EXPECT_EQ(host.sent.size(), 2);
}

// With no startedAt the schedule counts from the loading at 10:00, so the first run is due at
// 10:30. The time limit of 1 minute gets no such substitute: 29 minutes later the loop is still
// on.
TEST_F(LoopSchedule, ALoopStoredWithoutAStartIsDueOneIntervalAfterLoadingAndHasNoTimeLimit) {
    host.addConsole("Zarnel", board);
    LoopStop stop;
    stop.afterMinutes = 1;
    LoopRecord loop = makeTestLoop("status?", LoopTrigger::schedule(30), stop);
    loop.enabled = true;
    host.clock = scheduleTime(10, 0);
    engine->setLoops({loop}, board);
    host.clock = scheduleTime(10, 29);
    engine->tick();
    EXPECT_TRUE(host.sent.isEmpty());
    EXPECT_TRUE(host.changes.isEmpty());  // not stopped by its time limit
    host.clock = scheduleTime(10, 30);
    engine->tick();
    EXPECT_EQ(host.sent.size(), 1);
    EXPECT_TRUE(stored(loop.id).enabled);
}

TEST_F(LoopSchedule, ATimeLimitEndsALoopOnAHiddenBoard) {
    host.addConsole("Zarnel", board);
    LoopStop stop;
    stop.afterMinutes = 120;
    host.clock = scheduleTime(10, 0);
    const QUuid loop = addLoop(makeTestLoop("status?", LoopTrigger::schedule(15), stop));
    // From here the board is hidden, so the 15 minute schedule sends nothing. The time limit must
    // be checked all the same.
    host.active = QUuid::createUuid();
    // 120 minutes from 10:00 end at 12:00 exactly. At 11:59 the loop is still on, and the tick at
    // 12:00 itself ends it.
    host.clock = scheduleTime(11, 59);
    engine->tick();
    EXPECT_TRUE(stored(loop).enabled);
    host.clock = scheduleTime(12, 0);
    engine->tick();
    EXPECT_FALSE(stored(loop).enabled);
    EXPECT_EQ(lastResult(loop), "Stopped: time limit reached");
    EXPECT_EQ(engine->enabledCount(board), 0);
    EXPECT_TRUE(host.sent.isEmpty());
}

TEST(LoopScheduleArithmetic, DueTimesLieOnTheGridAndNeverBeforeItsAnchor) {
    struct Case {
        const char* name;
        QDateTime t;
        qint64 minutes;
        QDateTime due;
    };
    const QDateTime base = scheduleTime(10, 0);
    // The result lies strictly after the given time, so 10:30 gives 11:00. It is also after the
    // anchor: 8:00 gives 10:30 and not 10:00. Intervals under 5 minutes, negative ones included,
    // count as 5, so 10:07 gives 10:10. The largest qint64 is capped at 100 × 366 days, because
    // turning it into seconds would overflow.
    const Case cases[] = {
        {"just after the anchor", scheduleTime(10, 0).addSecs(1), 30, scheduleTime(10, 30)},
        {"on a grid point", scheduleTime(10, 30), 30, scheduleTime(11, 0)},
        {"before the anchor", scheduleTime(8, 0), 30, scheduleTime(10, 30)},
        {"a second before the anchor", base.addSecs(-1), 30, scheduleTime(10, 30)},
        {"short schedules run every 5 minutes", scheduleTime(10, 7), 1, scheduleTime(10, 10)},
        {"zero and negative minutes too", scheduleTime(10, 7), -4, scheduleTime(10, 10)},
        {"an absurd interval does not overflow", scheduleTime(10, 7), std::numeric_limits<qint64>::max(),
         base.addSecs(100LL * 366 * 24 * 3600)},
    };
    for (const Case& c : cases) EXPECT_EQ(LoopEngine::dueAfter(c.t, base, c.minutes), c.due) << c.name;
}
