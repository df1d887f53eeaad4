/*
 * Makes a FIFO or a folder at a path, and times a call that may hang on such a FIFO, freeing it so
 * that its thread can be joined.
 */
#include "support/SpecialFiles.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

const char* describe(SpecialFile kind) { return kind == SpecialFile::fifo ? "a FIFO" : "a folder"; }

// A path that already exists fails the test, as mkfifo and mkdir refuse it.
void makeSpecialFile(SpecialFile kind, const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    const QByteArray native = QFile::encodeName(path);
    if (kind == SpecialFile::fifo)
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0) << path.toStdString();
    else
        ASSERT_EQ(::mkdir(native.constData(), 0700), 0) << path.toStdString();
}

bool returnsWithin(const std::function<void()>& call, std::chrono::milliseconds limit, const QString& fifo) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    // Settled before the freeing loop, so a call that returns only because of that loop still
    // counts as late.
    const bool inTime = done.wait_for(limit) == std::future_status::ready;
    const QByteArray native = QFile::encodeName(fifo);
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        // Opening for writing meets a reader stuck in its open; closing again ends that reader's read.
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With O_NONBLOCK the open fails at once when no reader is there, and the next round tries
        // again.
        if (fd >= 0) ::close(fd);
    }
    runner.join();
    return inTime;
}

}  // namespace testsupport
