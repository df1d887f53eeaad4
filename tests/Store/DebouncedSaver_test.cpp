/*
 * Checks on a real clock and event loop that a debounced saver groups changes: scheduling a
 * workspace replaces its waiting copy and restarts one shared delay, after which the callback gets
 * the workspaces still waiting. The fixture's callback records the id, name and time of each
 * write. The tests pump the event loop until the expected writes arrive, then pump on to catch a
 * surplus one.
 */
#include "CobaltineKit/Store/DebouncedSaver.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace std::chrono_literals;
using namespace cobaltine;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

struct Write {
    QUuid id;
    QString name;
    qint64 atMs;
};

struct SaverFixture {
    QElapsedTimer clock;
    std::vector<Write> writes;
    // Declared last, so it is destroyed first, while the clock and the list its callback uses
    // still exist.
    DebouncedSaver saver;

    explicit SaverFixture(std::chrono::milliseconds delay = 300ms)
        : saver(delay, [this](const Workspace& w) {
              writes.push_back({w.id, w.name, clock.elapsed()});
          }) {
        clock.start();
    }
};

Workspace board(const char* name) { return Workspace::create(QString::fromUtf8(name), QStringLiteral("/p")); }

}  // namespace

TEST(DebouncedSaver, BurstGivesOneWriteOfTheLastCopyOneDelayAfterTheLastChange) {
    SaverFixture f;
    Workspace a = board("first");
    f.saver.schedule(a);
    pumpFor(150ms);
    a.name = QStringLiteral("second");
    const qint64 secondAt = f.clock.elapsed();
    f.saver.schedule(a);
    ASSERT_TRUE(pumpUntil([&] { return !f.writes.empty(); }, 3s));
    // Longer than the 300 ms delay, so a second write left over from the first schedule() would
    // show up here.
    pumpFor(400ms);
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(f.writes[0].name, "second");
    // Counted from the second change, with 10 ms of slack: a write timed from the first change
    // would come only about 150 ms after the second and fail.
    EXPECT_GE(f.writes[0].atMs - secondAt, 290);
    EXPECT_FALSE(f.saver.isWaiting());
}

TEST(DebouncedSaver, OneTimerServesAllAndCancelKeepsTheOthers) {
    SaverFixture f;
    const Workspace a = board("A");
    const Workspace b = board("B");
    f.saver.schedule(a);
    pumpFor(200ms);
    const qint64 bAt = f.clock.elapsed();
    f.saver.schedule(b);  // postpones A as well
    ASSERT_TRUE(pumpUntil([&] { return f.writes.size() == 2; }, 3s));
    for (const Write& w : f.writes) EXPECT_GE(w.atMs - bAt, 290) << w.name.toStdString();

    f.writes.clear();
    f.saver.schedule(a);
    f.saver.schedule(b);
    f.saver.cancel(a.id);
    EXPECT_TRUE(f.saver.isWaiting());
    ASSERT_TRUE(pumpUntil([&] { return !f.writes.empty(); }, 3s));
    pumpFor(100ms);
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(f.writes[0].id, b.id);

    f.writes.clear();
    f.saver.schedule(a);
    f.saver.cancel(a.id);
    EXPECT_FALSE(f.saver.isWaiting());
    pumpFor(450ms);
    EXPECT_TRUE(f.writes.empty());
}

TEST(DebouncedSaver, FlushWritesAtOnceAndNeverAgain) {
    SaverFixture f;
    f.saver.flush();
    EXPECT_TRUE(f.writes.empty());
    f.saver.schedule(board("A"));
    f.saver.flush();
    ASSERT_EQ(f.writes.size(), 1u);
    // Well under the 300 ms delay, so the timer cannot have made this write.
    EXPECT_LT(f.writes[0].atMs, 100);
    pumpFor(450ms);
    EXPECT_EQ(f.writes.size(), 1u);
}

TEST(DebouncedSaver, SaveThatSchedulesAgainIsNeitherLostNorSavedTwice) {
    int saves = 0;
    DebouncedSaver* self = nullptr;
    const Workspace a = board("A");
    DebouncedSaver saver(100ms, [&](const Workspace& w) {
        if (++saves == 1) self->schedule(w);
    });
    self = &saver;
    saver.schedule(a);
    // The save that runs inside flush() schedules again. That request has to wait for the timer: a
    // flush that wrote until nothing was waiting would give two saves here.
    saver.flush();
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(saver.isWaiting());
    ASSERT_TRUE(pumpUntil([&] { return saves == 2; }, 3s));
    pumpFor(250ms);
    EXPECT_EQ(saves, 2);
}
