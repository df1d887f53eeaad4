/*
 * Runs CodexLogTail on rollout files written to a temporary sessions folder and checks which file
 * it binds to and which events it hands over. A DiscoverNew tail looks for the rollout of a newly
 * started console once an Enter was pressed; a FollowExisting tail looks for a given session id.
 * The tails of one fixture share its RolloutMatcher, which records claimed files. Events arrive on
 * the tail's own queue, so the tests wait for them by polling, and sleep where they have to show
 * that nothing more comes.
 */
#include "CobaltineKit/Agents/CodexLogTail.h"

#include "CobaltineKit/Console/EnterTracker.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <mutex>
#include <thread>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::pollUntil;

namespace {

// The milliseconds are needed: CodexRollout reads no timestamp that lacks a fraction.
QByteArray stamp(const QDateTime& at) { return at.toUTC().toString(Qt::ISODateWithMs).toUtf8(); }

// The source is inserted as raw JSON, so a caller passes either a string with its quotes or an
// object such as the sub-agent one.
QByteArray metaLine(const QString& id, const QString& cwd, const char* source = "\"cli\"") {
    return R"({"timestamp":")" + stamp(QDateTime::currentDateTimeUtc()) +
           R"(","type":"session_meta","payload":{"id":")" + id.toUtf8() + R"(","cwd":")" + cwd.toUtf8() +
           R"(","source":)" + source + "}}\n";
}
QByteArray taskStarted(const QDateTime& at) {
    return R"({"timestamp":")" + stamp(at) +
           R"(","type":"event_msg","payload":{"type":"task_started"}})"
           "\n";
}
// Has no timestamp, as this event is decoded without one.
QByteArray taskComplete(const char* message) {
    return QByteArray(R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":")") + message +
           "\"}}\n";
}

// Collects a tail's events from its queue.
struct Events {
    // Guards the list, which the tail's queue appends to while the test thread reads it.
    std::mutex lock;
    std::vector<CodexLogEvent> list;
    void add(const CodexLogEvent& e) {
        std::lock_guard guard(lock);
        list.push_back(e);
    }
    // Returns a copy, so the caller can examine it without holding the lock.
    std::vector<CodexLogEvent> snapshot() {
        std::lock_guard guard(lock);
        return list;
    }
    // Is satisfied by count events or more. A test that needs an exact number has to check the
    // size afterwards.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = 5s) {
        return testsupport::pollUntil([&] { return snapshot().size() >= count; }, timeout);
    }
};

// Tails made here call back into this object, so it has to outlive them. Declaring the fixture
// before the tail gives that order, as locals are destroyed in reverse.
struct TailFixture {
    QTemporaryDir dir;
    QString root = dir.filePath("sessions");
    QString project = dir.filePath("project");
    std::shared_ptr<RolloutMatcher> matcher = std::make_shared<RolloutMatcher>();
    EnterTracker enter;
    Events events;

    // The project folder has to exist, because canonicalFilePath gives an empty string for a
    // missing path.
    TailFixture() { QDir().mkpath(project); }

    // Builds a name that ends in the session id, below a year/month/day folder for today. It
    // creates the folder but not the file.
    QString rolloutPath(const QString& id) {
        const QDate day = QDate::currentDate();
        const QString folder = root + day.toString("/yyyy/MM/dd");
        QDir().mkpath(folder);
        return folder + "/rollout-" + day.toString("yyyy-MM-dd") + "T01-02-03-" + id + ".jsonl";
    }
    // The QFile closes when the method returns, so the bytes are visible to the tail by then.
    void write(const QString& path, const QByteArray& bytes, bool append = true) {
        QFile file(path);
        ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    std::shared_ptr<CodexLogTail> tail(CodexLogTail::Mode mode, double armWindow = 20.0) {
        return CodexLogTail::create(root, std::move(mode), matcher, enter.submissions(), 0.05, armWindow,
                                    [this](const CodexLogEvent& e) { events.add(e); });
    }
};

const QString idA = QStringLiteral("0199aaaa-0000-7000-8000-000000000001");
const QString idB = QStringLiteral("0199bbbb-0000-7000-8000-000000000002");

}  // namespace

TEST(CodexLogTail, DiscoversItsOwnNewRolloutOnlyAfterAnEnter) {
    TailFixture f;
    const QDateTime spawned = QDateTime::currentDateTimeUtc();
    auto tail = f.tail(CodexLogTail::DiscoverNew{f.project, spawned});
    tail->start();
    const QDateTime enterAt = QDateTime::currentDateTimeUtc();
    const QString path = f.rolloutPath(idA);
    // This rollout already fits the tail's folder and start time. Only the Enter is missing, so
    // staying unbound for 300 ms shows that the search waits for it.
    f.write(path, metaLine(idA, f.project) + taskStarted(enterAt.addMSecs(200)) + taskComplete("one"));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(tail->isBound()) << "no Enter yet: the tail must not search";

    // The Enter goes to two places: the tracker, whose submissions the tail was given, and the
    // tail itself.
    f.enter.press(enterAt);
    tail->promptSubmitted(enterAt);
    ASSERT_TRUE(f.events.waitFor(3));
    EXPECT_TRUE(tail->isBound());
    const auto seen = f.events.snapshot();
    // A discovered rollout is read from its first line, so events written before the binding are
    // delivered too.
    EXPECT_EQ(seen[0], CodexLogEvent::sessionMeta(idA, f.project));
    EXPECT_EQ(seen[1], CodexLogEvent::taskStarted());
    EXPECT_EQ(seen[2], CodexLogEvent::taskComplete(QStringLiteral("one")));

    // A line written in two pieces gives its event once, after its end arrives.
    const QByteArray line = taskComplete("two");
    // These 20 bytes have no line feed, so the count has to stay at 3 until the rest is appended.
    f.write(path, line.left(20));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(f.events.snapshot().size(), 3u);
    f.write(path, line.mid(20) + taskComplete("three"));
    ASSERT_TRUE(f.events.waitFor(5));
    EXPECT_EQ(f.events.snapshot()[3], CodexLogEvent::taskComplete(QStringLiteral("two")));
    EXPECT_EQ(f.events.snapshot()[4], CodexLogEvent::taskComplete(QStringLiteral("three")));
    tail->stop();
}

TEST(CodexLogTail, RulesOutOtherFoldersSubagentsAndOldRollouts) {
    TailFixture f;
    const QDateTime enterAt = QDateTime::currentDateTimeUtc();
    f.enter.press(enterAt);
    // Created "3 s before the process started": never considered.
    auto early = f.tail(CodexLogTail::DiscoverNew{f.project, enterAt.addSecs(3)});
    const QString other = f.dir.filePath("elsewhere");
    QDir().mkpath(other);
    // All three rollouts carry a task start at the time of the Enter. This one belongs to another
    // folder, the next has the right folder but comes from a sub-agent, and idA's is the one that
    // fits on both counts.
    f.write(f.rolloutPath(idB), metaLine(idB, other) + taskStarted(enterAt));
    f.write(
        f.rolloutPath("0199cccc-0000-7000-8000-000000000003"),
        metaLine("0199cccc-0000-7000-8000-000000000003", f.project, R"({"subagent":"review"})") + taskStarted(enterAt));
    f.write(f.rolloutPath(idA), metaLine(idA, f.project) + taskStarted(enterAt));
    early->start();
    early->promptSubmitted(enterAt);
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(early->isBound());
    // Stopped before the second tail starts, as both share the matcher and the event list.
    early->stop();

    // Within the 2 s before the start it is this console's; the other folder and the sub-agent never are.
    auto tail = f.tail(CodexLogTail::DiscoverNew{f.project, enterAt.addMSecs(1500)});
    // The start time given is 1.5 s after the Enter and the files were created after that Enter,
    // so they are at most 1.5 s too early.
    tail->start();
    tail->promptSubmitted(enterAt);
    ASSERT_TRUE(f.events.waitFor(2));
    EXPECT_EQ(f.events.snapshot()[0], CodexLogEvent::sessionMeta(idA, f.project));
    // Binding claims the file in the shared matcher; a rollout that was ruled out stays unclaimed.
    EXPECT_TRUE(f.matcher->isClaimed(f.rolloutPath(idA)));
    EXPECT_FALSE(f.matcher->isClaimed(f.rolloutPath(idB)));
    tail->stop();
}

TEST(CodexLogTail, FollowExistingReadsOnlyWhatIsAppendedAfterBinding) {
    TailFixture f;
    const QString path = f.rolloutPath(idA);
    // Present before the binding, so neither the meta line nor "old" may show up as an event.
    f.write(path, metaLine(idA, f.project) + taskComplete("old"));
    auto tail = f.tail(CodexLogTail::FollowExisting{idA});
    tail->start();
    // Binding needs no Enter in this mode. The append has to wait for it, since lines added
    // earlier would count as old and be skipped.
    pollUntil([&] { return tail->isBound(); }, 2s);
    ASSERT_TRUE(tail->isBound());
    f.write(path, taskStarted(QDateTime::currentDateTimeUtc()) + taskComplete("new"));
    ASSERT_TRUE(f.events.waitFor(2));
    // Two events already satisfy waitFor; the pause gives an unwanted third one time to arrive
    // before the exact count is checked.
    std::this_thread::sleep_for(150ms);
    const auto seen = f.events.snapshot();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], CodexLogEvent::taskStarted());
    EXPECT_EQ(seen[1], CodexLogEvent::taskComplete(QStringLiteral("new")));
    tail->stop();
}

TEST(CodexLogTail, StopFromInsideTheHandlerAndTwiceEndsEvents) {
    TailFixture f;
    const QString path = f.rolloutPath(idA);
    f.write(path, metaLine(idA, f.project));
    std::shared_ptr<CodexLogTail> tail;
    std::atomic<int> seen{0};
    // The handler captures the tail pointer by reference. It is assigned here and start() is
    // called later, so the pointer is set before an event can use it.
    tail = CodexLogTail::create(f.root, CodexLogTail::FollowExisting{idA}, f.matcher, f.enter.submissions(), 0.05, 20.0,
                                [&](const CodexLogEvent&) {
                                    ++seen;
                                    tail->stop();  // runs on the tail's own queue: must not wait for itself
                                });
    tail->start();
    pollUntil([&] { return tail->isBound(); }, 2s);
    // Three events go out in one write. The handler stops the tail on the first, so the two behind
    // it must be dropped even if they were read together.
    f.write(path, taskComplete("a") + taskComplete("b") + taskComplete("c"));
    pollUntil([&] { return seen > 0; }, 2s);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen.load(), 1);
    // Stopping again from outside, twice, has to be harmless, and lines appended later must give
    // nothing.
    tail->stop();
    tail->stop();
    f.write(path, taskComplete("d"));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(seen.load(), 1);
}

TEST(CodexLogTail, ADroppedTailLeavesTheMatcher) {
    TailFixture f;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    f.enter.press(now);
    {
        // The test calls no stop() on this tail. Letting go of its pointer at the end of the block
        // has to be enough to take it out of the matcher.
        auto tail = f.tail(CodexLogTail::DiscoverNew{f.project, now});
        tail->start();
        std::this_thread::sleep_for(100ms);
        // The file does not exist, so the answer comes from the path, the folder and the time. The
        // folder is passed in canonical form, as a temporary path may contain symbolic links.
        EXPECT_TRUE(f.matcher->needsTaskStart(f.rolloutPath(idA), QFileInfo(f.project).canonicalFilePath(), now));
    }
    EXPECT_FALSE(f.matcher->needsTaskStart(f.rolloutPath(idA), QFileInfo(f.project).canonicalFilePath(), now));
}
