/*
 * Takes the lock on real files in a temporary folder and checks the state an InstanceLock ends in:
 * held, heldElsewhere or unavailable. The lock lives as long as the object that took it, so the
 * tests use reset() and scopes to choose the moment it is given up.
 */
#include "Mirvel/Desktop/InstanceLock.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

using mirvel::InstanceLock;

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainWhenItGoes) {
    QTemporaryDir dir;
    const QString path = InstanceLock::lockPath(dir.path());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/run/instance.lock")));
    auto first = std::make_unique<InstanceLock>(path);
    EXPECT_EQ(first->state(), InstanceLock::State::held);
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), &folder), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, so the run
    // folder must be open to its owner alone and carry no special bit.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    InstanceLock second(path);
    EXPECT_EQ(second.state(), InstanceLock::State::heldElsewhere);
    EXPECT_TRUE(second.error().isEmpty());

    first.reset();
    InstanceLock third(path);
    EXPECT_EQ(third.state(), InstanceLock::State::held);
}

TEST(InstanceLock, AChildNeverKeepsTheLockPastItsParent) {
    QTemporaryDir dir;
    const QString path = InstanceLock::lockPath(dir.path());
    QProcess child;
    {
        InstanceLock lock(path);
        ASSERT_EQ(lock.state(), InstanceLock::State::held);
        // The child outlives the scope: the lock object goes at the closing brace while sleep has
        // most of its 30 seconds left. A lock inherited by the child would still be held when
        // `after` asks for it.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());
    }
    InstanceLock after(path);
    EXPECT_EQ(after.state(), InstanceLock::State::held);
    child.kill();
    child.waitForFinished();
}

TEST(InstanceLock, AnUnusablePlaceIsReportedNotFatal) {
    struct Case {
        const char* name;
        const char* blocker;  // made as a folder where a file is needed, or as a file where a folder is
        bool blockerIsFolder;
    };
    const Case cases[] = {
        {"the lock file is a folder", "run/instance.lock", true},
        {"the run folder is a file", "run", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        if (c.blockerIsFolder)
            testsupport::makeFolders(dir.path(), {c.blocker});
        else
            testsupport::writeBytes(dir.filePath(QString::fromLatin1(c.blocker)), "x");
        InstanceLock lock(InstanceLock::lockPath(dir.path()));
        EXPECT_EQ(lock.state(), InstanceLock::State::unavailable) << c.name;
        EXPECT_FALSE(lock.error().isEmpty()) << c.name;
    }
}
