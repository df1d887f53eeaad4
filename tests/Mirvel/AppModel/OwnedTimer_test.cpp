// A kept timer: made the owner's child, stopped and deleted later when let go (even from its own timeout), and
// let go when another takes its place.

#include "Mirvel/AppModel/OwnedTimer.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

using mirvel::OwnedTimer;

TEST(OwnedTimer, IsStoppedAndLetGoEvenFromItsOwnTimeout) {
    QObject owner;
    OwnedTimer kept(&owner);
    auto* timer = new QTimer();
    QPointer<QTimer> watched(timer);
    kept.adopt(timer);
    EXPECT_EQ(timer->parent(), &owner);
    EXPECT_EQ(kept.get(), timer);
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, [&] {
        ++ticks;
        kept.release();  // from inside its own timeout
    });
    timer->start(1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ticks > 0; }));
    EXPECT_EQ(kept.get(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(ticks, 1);
}

TEST(OwnedTimer, ReplacingItLetsTheOldOneGoAndKeepingItAgainChangesNothing) {
    QObject owner;
    OwnedTimer kept(&owner);
    QPointer<QTimer> first(new QTimer());
    kept.adopt(first);
    first->start(1000);
    kept.adopt(first);
    EXPECT_TRUE(first->isActive()) << "the same timer again is no replacement";
    auto* second = new QTimer();
    kept.adopt(second);
    EXPECT_EQ(kept.get(), second);
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    kept.adopt(nullptr);
    EXPECT_EQ(kept.get(), nullptr);
}

TEST(OwnedTimer, GoesWithItsOwner) {
    auto owner = std::make_unique<QObject>();
    OwnedTimer kept(owner.get());
    QPointer<QTimer> timer(new QTimer());
    kept.adopt(timer);
    owner.reset();
    EXPECT_TRUE(timer.isNull());
    EXPECT_EQ(kept.get(), nullptr);
    kept.release();  // nothing left to let go
}
