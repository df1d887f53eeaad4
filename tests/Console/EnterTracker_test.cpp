/*
 * Presses an EnterTracker at made-up times counted from kStart and reads them back, so no result
 * depends on the clock. A callable from reader() may be taken before the first press, and each
 * call sees the presses made by then.
 */
#include "CobaltineKit/Console/EnterTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using cobaltine::EnterTracker;

namespace {
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
}

TEST(EnterTracker, KeepsTheNewestSixteenOldestFirst) {
    EnterTracker tracker;
    EXPECT_FALSE(tracker.last().has_value());
    EXPECT_TRUE(tracker.reader()().isEmpty());
    // Seventeen presses are one more than fit: offset 0 falls out, so kept[0] is offset 1 and
    // kept[15] is offset 16.
    for (int i = 0; i < 17; ++i) tracker.press(kStart.addSecs(i));

    const QList<QDateTime> kept = tracker.reader()();
    ASSERT_EQ(kept.size(), EnterTracker::capacity);
    for (int i = 0; i < EnterTracker::capacity; ++i) EXPECT_EQ(kept[i], kStart.addSecs(i + 1));
    EXPECT_EQ(tracker.last(), kStart.addSecs(16));
}

TEST(EnterTracker, ReaderCopiesAfreshAndOutlivesTheTracker) {
    auto tracker = std::make_unique<EnterTracker>();
    const auto read = tracker->reader();
    tracker->press(kStart);
    EXPECT_EQ(read(), QList<QDateTime>{kStart});
    tracker->press(kStart.addSecs(1));
    EXPECT_EQ(read().size(), 2);
    // The callable has to keep the times alive itself, as the tracker is gone before the next
    // read.
    tracker.reset();
    EXPECT_EQ(read().size(), 2);
}

TEST(EnterTracker, ReadersOnOtherThreadsSeeWholeOrderedLists) {
    EnterTracker tracker;
    const auto read = tracker.reader();
    std::atomic<bool> done{false};
    std::atomic<bool> ordered{true};
    std::thread reader([&] {
        while (!done) {
            const QList<QDateTime> times = read();
            if (times.size() > EnterTracker::capacity) ordered = false;
            for (qsizetype i = 1; i < times.size(); ++i)
                if (!(times[i - 1] < times[i])) ordered = false;
        }
    });
    for (int i = 0; i < 2000; ++i) tracker.press(kStart.addMSecs(i));
    // Must come before the join, or the reader would loop forever.
    done = true;
    reader.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(tracker.presses().size(), EnterTracker::capacity);
}
