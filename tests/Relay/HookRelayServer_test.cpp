/*
 * Runs a HookRelayServer on a socket in a temporary folder and talks to it as hook processes do:
 * one connection, one length-prefixed frame, then close. What the server delivers lands in a
 * shared Collector, which the tests poll because delivery happens apart from the sending thread.
 * To show that something was dropped, a test sends a later "Marker" frame and checks what came
 * before it. The rest covers who owns the socket path: live, killed and foreign owners, files in
 * the way, and what start and stop may remove.
 */
#include "CobaltineKit/Relay/HookRelayServer.h"

#include "support/HookTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>

using namespace cobaltine;
using namespace hooktest;
using testsupport::pollUntil;
using ServerError = HookRelayServer::ServerError;

namespace {

// Has to stay a parsable UUID: it is pasted into the JSON bodies as text and compared with its
// QUuid form after delivery.
const std::string kId = "6F1C2B7A-93D4-4E0B-8A51-0C7E2D9F4B13";

// The collector is a fixture member and the servers are locals of the test bodies, so a server is
// destroyed before the collector its callbacks write to.
class HookRelayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The "run" folder does not exist yet. Tests that put something at the path before start
        // must create it themselves; in the others the server's start makes it.
        path = dir.filePath(QStringLiteral("run/tq.sock"));
        pathBytes = path.toStdString();
    }

    std::unique_ptr<HookRelayServer> makeServer(const QString& at) {
        // All servers made here within one test report to the same collector, so a count does not
        // tell which of them delivered a message.
        return std::make_unique<HookRelayServer>(at, collector.onMessage(), collector.onStatus());
    }

    // A later frame on a connection of its own; once it has arrived, everything sent before it has been decided.
    void sendMarkerAndWait(size_t expectedTotal) {
        // The expected total counts hook and status messages together and includes the marker
        // itself: after one hook and one status it is 3. A failed ASSERT leaves only this helper,
        // not the calling test.
        ASSERT_TRUE(sendOnce(pathBytes, frame(hookBody(kId, "Marker"))));
        ASSERT_TRUE(pollUntil([&] { return collector.count() >= expectedTotal; }));
        const auto hooks = collector.hookMessages();
        ASSERT_FALSE(hooks.empty());
        EXPECT_EQ(hooks.back().event.name, QStringLiteral("Marker"));
    }

    // Turns the thrown error into a value that can be compared; nullopt means the server did
    // start. Exceptions of another type pass through and fail the test.
    static std::optional<ServerError> startError(HookRelayServer& server) {
        try {
            server.start();
            return std::nullopt;
        } catch (const ServerError& error) {
            return error;
        }
    }

    QTemporaryDir dir;
    QString path;
    std::string pathBytes;
    Collector collector;
};

ino_t inodeOf(const std::string& path) {
    // Uses lstat so that a symbolic link at the path would be seen as itself. Zero means that
    // nothing could be read there.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A socket file that nobody listens on, as a killed server leaves behind.
bool leaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most size - 1 bytes are copied, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
    // never called, a later connect is refused, just as with a dead server.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

TEST_F(HookRelayServerTest, DeliversHookAndStatusFramesAndCleansUp) {
    auto server = makeServer(path);
    server->start();
    EXPECT_TRUE(server->isRunning());

    // Modes are compared under the mask 07777, so a stray set-id or sticky bit would fail the
    // check as well as a wrong permission bit.
    struct stat folder {
    }, socketFile{};
    ASSERT_EQ(::stat(dir.filePath(QStringLiteral("run")).toUtf8().constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(pathBytes.c_str(), &socketFile), 0);
    EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
    EXPECT_EQ(socketFile.st_mode & 07777, 0600u);

    ASSERT_TRUE(sendOnce(pathBytes, frame(hookBody(kId, "UserPromptSubmit"))));
    const std::string status =
        R"({"v":1,"consoleId":")" + kId +
        R"(","agent":"claude","kind":"status","payload":{"rate_limits":{"seven_day":{"used_percentage":64}}}})";
    ASSERT_TRUE(sendOnce(pathBytes, frame(status)));
    // The hook and the status travel on separate connections and both count, hence 2. They are
    // then told apart by the two lists of the collector.
    ASSERT_TRUE(pollUntil([&] { return collector.count() == 2; }));
    const auto hooks = collector.hookMessages();
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].consoleId, QUuid::fromString(QString::fromStdString(kId)));
    EXPECT_EQ(hooks[0].event.name, QStringLiteral("UserPromptSubmit"));
    const auto statuses = collector.statusMessages();
    ASSERT_EQ(statuses.size(), 1u);
    // The payload gives a percentage of 64 and nothing else for the window, so the second value
    // has to stay empty.
    EXPECT_EQ(statuses[0].snapshot.sevenDay, UsageWindow(64, std::nullopt));

    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(sendOnce(pathBytes, frame(hookBody(kId, "Late"))));
    server->stop();  // a second stop is harmless

    // A stopped server starts again on a new session.
    server->start();
    // Three is the hook, the status and this marker. Had the "Late" frame slipped in, the total
    // would be reached without the marker and the check on the last hook could fail.
    sendMarkerAndWait(3);
}

TEST_F(HookRelayServerTest, PathOf103BytesStartsAnd104IsTooLong) {
    const QString base = dir.path() + QStringLiteral("/");
    // The limit counts UTF-8 bytes, not characters, so the filler is worked out from the encoded
    // folder path: a base of 20 bytes gets 83 letters, which makes 103. One more letter gives the
    // refused path.
    const QString at103 = base + QString(103 - base.toUtf8().size(), QLatin1Char('s'));
    const QString at104 = at103 + QStringLiteral("s");
    ASSERT_EQ(at103.toUtf8().size(), 103);

    auto fits = makeServer(at103);
    fits->start();
    EXPECT_EQ(HookRelayServer::socketOwnerPid(at103), ::getpid());
    auto tooLong = makeServer(at104);
    EXPECT_EQ(startError(*tooLong), ServerError::pathTooLong());
    EXPECT_FALSE(QFile::exists(at104));
    // A path too long to connect to and a path where nothing exists both give an empty answer
    // rather than an error.
    EXPECT_EQ(HookRelayServer::socketOwnerPid(at104), std::nullopt);
    EXPECT_EQ(HookRelayServer::socketOwnerPid(dir.filePath(QStringLiteral("nobody.sock"))), std::nullopt);
}

TEST_F(HookRelayServerTest, SecondStartAndSecondServerAreAlreadyRunning) {
    auto first = makeServer(path);
    first->start();
    // The inode reveals a socket that was removed and bound again under the same name, which a
    // plain existence check would miss.
    const ino_t inode = inodeOf(pathBytes);
    EXPECT_EQ(startError(*first), ServerError::alreadyRunning());

    auto second = makeServer(path);
    EXPECT_EQ(startError(*second), ServerError::alreadyRunning());
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(inodeOf(pathBytes), inode);
    EXPECT_EQ(HookRelayServer::socketOwnerPid(path), ::getpid());
    second->stop();  // not started: leaves the first one's socket alone
    // The first server must still receive frames after the failed starts and after the other
    // object's stop.
    sendMarkerAndWait(1);
}

TEST_F(HookRelayServerTest, ServerOfAKilledProcessIsReplaced) {
    // The pipe tells the parent when the child is listening. Without it the parent could start its
    // own server first and take the path.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // No frame is sent to the child, so it needs no callbacks. It leaves this block only by
        // _exit or a signal and so never runs the remaining tests a second time.
        HookRelayServer server(path, nullptr, nullptr);
        try {
            server.start();
        } catch (...) {
            ::_exit(1);
        }
        const char ok = 1;
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // The parent has closed its write end, so if the child exits early this read returns 0 and the
    // test fails instead of hanging.
    const ssize_t got = ::read(ready[0], &ok, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1);

    auto server = makeServer(path);
    EXPECT_EQ(startError(*server), ServerError::alreadyRunning());
    EXPECT_EQ(HookRelayServer::socketOwnerPid(path), child);

    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child guarantees that its listening descriptor is closed before the path is
    // examined again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(QFile::exists(path));  // the killed server left its socket behind
    EXPECT_EQ(HookRelayServer::socketOwnerPid(path), std::nullopt);

    // The same object whose start was refused above is used again: a failed start must leave it
    // able to start later.
    server->start();
    EXPECT_EQ(HookRelayServer::socketOwnerPid(path), ::getpid());
    sendMarkerAndWait(1);
}

TEST_F(HookRelayServerTest, AnythingButAStaleSocketAtThePathIsLeftAlone) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    auto server = makeServer(path);
    // An ordinary file is reported as an address in use, not as a running server, and its content
    // has to survive the attempt.
    EXPECT_EQ(startError(*server), ServerError::bind(EADDRINUSE));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    file.close();
    // The file has to go first, since bind refuses a path that already exists and the stale socket
    // could not be made.
    ASSERT_TRUE(QFile::remove(path));

    // A socket nobody listens on is stale and goes.
    ASSERT_TRUE(leaveStaleSocket(pathBytes));
    server->start();
    sendMarkerAndWait(1);
}

TEST_F(HookRelayServerTest, StopKeepsAFileThatReplacedItsSocket) {
    auto server = makeServer(path);
    server->start();
    // Takes the name away while the server still listens, then puts an ordinary file there. Stop
    // may remove only the socket that its own start created, not whatever now has that name.
    ASSERT_EQ(::unlink(pathBytes.c_str()), 0);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    server->stop();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(HookRelayServerTest, AnExistingRunFolderIsMadePrivate) {
    const QString folder = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Sets the mode explicitly because the one mkpath gives depends on the umask; the folder must
    // start out readable by others for the change to 0700 to show.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    auto server = makeServer(path);
    server->start();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    sendMarkerAndWait(1);
}

TEST_F(HookRelayServerTest, ALiveServerWithAFullBacklogIsAlreadyRunning) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    // Another instance that is too busy to accept: its backlog holds one connection, and it takes none.
    const int busy = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, pathBytes.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(busy, 0), 0);
    std::vector<int> waiting;
    for (;;) {
        // Non-blocking, so that connecting to a full queue fails at once with EAGAIN. A blocking
        // connect would wait for an accept that never comes.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
        // Ends the test if the queue never reports itself full, instead of opening descriptors
        // without end.
        ASSERT_LT(waiting.size(), 64u);
    }
    const ino_t inode = inodeOf(pathBytes);

    auto server = makeServer(path);
    // A full queue is not the refusal a dead socket gives. Treating it as stale would take the
    // path from a live server, which the unchanged inode rules out.
    EXPECT_EQ(startError(*server), ServerError::alreadyRunning());
    EXPECT_EQ(inodeOf(pathBytes), inode);
    for (const int fd : waiting) ::close(fd);
    ::close(busy);
}

TEST_F(HookRelayServerTest, BodyLengthLimits) {
    auto server = makeServer(path);
    server->start();

    // Refused on the header alone: the connection closes without waiting for any body byte.
    for (const uint32_t length : {0u, HookRelayServer::maxBodyLength + 1, 0xFFFFFFFFu}) {
        const int fd = connectTo(pathBytes);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, lengthPrefix(length)));
        EXPECT_TRUE(peerClosesWithin(fd, 5s)) << length;
        ::close(fd);
    }
    // One byte over the limit is dropped even when the whole body follows.
    std::string oversized = hookBody(kId, "Oversized");
    // Trailing spaces leave the JSON valid, so its length is the only reason to drop this body.
    oversized.resize(HookRelayServer::maxBodyLength + 1, ' ');
    ASSERT_TRUE(sendOnce(pathBytes, frame(oversized)));

    // A total of 1 with the marker last shows that none of the four frames above was delivered.
    sendMarkerAndWait(1);

    // The largest body: a hook object padded with white space to exactly 8 MiB, made before connecting and
    // sent through a socket buffer that holds it all where the system allows. The relay rightly drops a frame
    // that takes longer than its 250 ms, so a send that a busy machine stretched past that is tried again;
    // a frame that arrived within the budget must be delivered.
    const auto sendLargest = [&](const std::string& name) {
        std::string body = hookBody(kId, name);
        body.resize(HookRelayServer::maxBodyLength, ' ');
        const std::string bytes = frame(body);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int size = int(bytes.size() + 65536);
        // The forced variant may exceed the system's limit on buffer size but needs a privilege.
        // Without it the plain option is used, which the kernel caps, so the send may then have to
        // wait for the reader.
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, pathBytes.c_str(), sizeof address.sun_path - 1);
        // The clock starts before connecting and stops after the close is seen, so the measured
        // time is never shorter than the time the relay spent on the frame.
        const auto start = Clock::now();
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The result is ignored because the relay may close the connection midway when its budget
        // runs out; the caller judges by what was delivered.
        sendAll(fd, bytes);
        EXPECT_TRUE(peerClosesWithin(fd, 5s));  // the relay has decided on the frame
        ::close(fd);
        return Clock::now() - start;
    };
    std::size_t delivered = 0;
    for (int attempt = 1; attempt <= 20 && delivered == 0; ++attempt) {
        // Each attempt has its own name, so a delivered frame can be matched to the attempt that
        // sent it and to its measured time.
        const std::string name = "Largest" + std::to_string(attempt);
        const Clock::duration took = sendLargest(name);
        // The frame's delivery, if it had one, was queued before its connection closed: once a marker sent
        // after that is delivered, so is the frame.
        const auto markers = [&] {
            const auto hooks = collector.hookMessages();
            return std::count_if(hooks.begin(), hooks.end(),
                                 [](const HookMessage& m) { return m.event.name == "Marker"; });
        };
        // Markers are counted instead of all messages, because whether the large frame adds one to
        // the total is exactly what is not known yet.
        const auto markersBefore = markers();
        ASSERT_TRUE(sendOnce(pathBytes, frame(hookBody(kId, "Marker"))));
        ASSERT_TRUE(pollUntil([&] { return markers() > markersBefore; }));
        const auto hooks = collector.hookMessages();
        delivered = std::count_if(hooks.begin(), hooks.end(),
                                  [&](const HookMessage& m) { return m.event.name == QString::fromStdString(name); });
        if (delivered == 0) {
            // Only a slow attempt excuses a missing frame. One that took 90 ms and was not
            // delivered fails here at once instead of being retried.
            ASSERT_GE(took, 250ms) << "dropped though it arrived within the relay's budget";
        }
    }
    // Also fails when all twenty attempts were too slow, or when one frame was delivered twice.
    EXPECT_EQ(delivered, 1u);
    for (const HookMessage& message : collector.hookMessages())
        EXPECT_TRUE(message.event.name.startsWith(QStringLiteral("Largest")) ||
                    message.event.name == QStringLiteral("Marker"))
            << message.event.name.toStdString();
}

// Frames are dropped here for different reasons: time ran out, the body is cut short, it is the
// second on its connection, or it does not decode. The undecodable ones include a wrong version, a
// kind spelled out as "hook", and a status from an agent other than claude.
TEST_F(HookRelayServerTest, SlowShortAndRepeatedFramesAreDropped) {
    auto server = makeServer(path);
    server->start();
    const std::string body = hookBody(kId, "Dropped");

    // A header and then silence: the connection is closed by the time budget.
    int fd = connectTo(pathBytes);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, lengthPrefix(uint32_t(body.size()))));
    EXPECT_TRUE(peerClosesWithin(fd, 5s));
    // The body comes after the relay has closed, so the send may fail and its result is ignored.
    // It must not complete the frame that was given up.
    sendAll(fd, body);
    ::close(fd);

    // A frame that ends early.
    ASSERT_TRUE(sendOnce(pathBytes, frame(body).substr(0, 20)));

    // Two frames on one connection: only the first counts.
    ASSERT_TRUE(sendOnce(pathBytes, frame(hookBody(kId, "First")) + frame(hookBody(kId, "Second"))));

    // Bodies that do not decode.
    for (const std::string& bad :
         {std::string("not json"), std::string("[]"),
          R"({"v":2,"consoleId":")" + kId + R"(","agent":"claude","payload":{"hook_event_name":"X"}})",
          R"({"v":1,"consoleId":")" + kId + R"(","agent":"claude","kind":"hook","payload":{"hook_event_name":"X"}})",
          R"({"v":1,"consoleId":")" + kId + R"(","agent":"codex","kind":"status","payload":{}})"})
        ASSERT_TRUE(sendOnce(pathBytes, frame(bad)));

    ASSERT_TRUE(pollUntil([&] { return collector.count() >= 1; }));
    // Two is "First" and the marker. Any of the dropped frames getting through would change the
    // list checked below.
    sendMarkerAndWait(2);
    const auto hooks = collector.hookMessages();
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].event.name, QStringLiteral("First"));
    EXPECT_TRUE(collector.statusMessages().empty());
}

// Hook processes run one after the other are heard in that order, even when the first one's frame is still
// being read when the second arrives whole; a peer that never finishes only holds the next ones back a while.
TEST_F(HookRelayServerTest, FramesArriveInTheOrderTheirConnectionsWereMade) {
    auto server = makeServer(path);
    server->start();
    const std::string first = frame(hookBody(kId, "UserPromptSubmit"));
    const int slow = connectTo(pathBytes);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(sendAll(slow, first.substr(0, 10)));
    // Sits between the slow connection and the one carrying "Stop" and sends nothing, so "Stop" is
    // held back until this peer's time is up.
    const int silent = connectTo(pathBytes);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(sendOnce(pathBytes, frame(hookBody(kId, "Stop"))));
    // Long enough for the "Stop" frame to arrive whole while the first is unfinished, yet below
    // the relay's 250 ms budget, past which the first frame would be dropped.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(sendAll(slow, first.substr(10)));
    ::close(slow);

    // The silent connection stays open until both messages are in, so it is the relay's time limit
    // and not a close that lets "Stop" through.
    ASSERT_TRUE(pollUntil([&] { return collector.count() >= 2; }));
    ::close(silent);
    sendMarkerAndWait(3);
    std::vector<std::string> names;
    for (const HookMessage& message : collector.hookMessages()) names.push_back(message.event.name.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"UserPromptSubmit", "Stop", "Marker"}));
}

TEST_F(HookRelayServerTest, NoCallbackStartsAfterStopReturns) {
    std::atomic<bool> stopReturned{false};
    std::atomic<int> calls{0};
    std::atomic<int> lateCalls{0};
    HookRelayServer server(
        path,
        [&](const HookMessage&) {
            if (stopReturned) ++lateCalls;
            ++calls;
            // Slows the callbacks down while the sender floods the server, so that stop is likely
            // to meet messages still waiting for delivery.
            std::this_thread::sleep_for(2ms);
        },
        nullptr);
    server.start();
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending) sendOnce(pathBytes, frame(hookBody(kId, "Flood")));
    });
    ASSERT_TRUE(pollUntil([&] { return calls >= 5; }));
    server.stop();
    stopReturned = true;
    // Taken once stop has returned. The sender keeps trying for another 300 ms, and neither this
    // number nor the late count may move.
    const int atStop = calls;
    std::this_thread::sleep_for(300ms);
    // Must be cleared before the join, or the sender's loop would never end.
    sending = false;
    sender.join();
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(calls.load(), atStop);
}

TEST_F(HookRelayServerTest, StopFromTheDeliveryQueueReturns) {
    std::atomic<bool> stopped{false};
    // Declared empty first because the callback captures it by reference; it is filled before
    // start, so the callback finds a valid pointer.
    std::unique_ptr<HookRelayServer> server;
    server = std::make_unique<HookRelayServer>(
        path,
        [&](const HookMessage&) {
            server->stop();
            // Reached only if stop returned inside the callback. A stop that waited for the
            // running callback would wait for itself, and the poll below would time out.
            stopped = true;
        },
        nullptr);
    server->start();
    ASSERT_TRUE(sendOnce(pathBytes, frame(hookBody(kId, "Stop"))));
    ASSERT_TRUE(pollUntil([&] { return stopped.load(); }));
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(HookRelayServerTest, PeersOfAnotherUserAreClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    auto server = makeServer(path);
    server->start();
    const std::string folder = dir.filePath(QStringLiteral("run")).toStdString();
    const std::string message = frame(hookBody(kId, "Intruder"));

    // Runs `attempt` as the unprivileged user "nobody" in a child process; gives its exit status.
    const auto asNobody = [&](const std::function<int()>& attempt) {
        const pid_t child = ::fork();
        // The group is changed first, since a process that has given up root may no longer do so.
        // Status 99 marks a failed switch, so it cannot pass for a result of the attempt.
        if (child == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? attempt() : 99);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    // The private folder and socket keep another user out altogether.
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
    // The temporary folder was just opened to others, so the EACCES expected here comes from the
    // run folder or the socket and not from the folder around them.
    EXPECT_EQ(asNobody([&] { return connectTo(pathBytes) < 0 && errno == EACCES ? 0 : 1; }), 0);

    // Even with the permissions opened up, what another user sends is never read.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(pathBytes.c_str(), 0777), 0);
    // Connecting needs search permission on the folder and write permission on the socket, hence
    // both changes above. Status 1 means no connection, 2 that the relay kept it open, and 0 that
    // it was closed.
    EXPECT_EQ(asNobody([&] {
                  const int fd = connectTo(pathBytes);
                  if (fd < 0) return 1;
                  sendAll(fd, message);
                  return peerClosesWithin(fd, 5s) ? 0 : 2;
              }),
              0);
    sendMarkerAndWait(1);
    // The marker alone was delivered: the other user's well-formed frame was not, and the relay
    // still serves its own user.
    EXPECT_EQ(collector.count(), 1u);
}

TEST_F(HookRelayServerTest, StaleSocketOfAnotherUserIsNotRemoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the socket to another user";
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    ASSERT_TRUE(leaveStaleSocket(pathBytes));
    ASSERT_EQ(::lchown(pathBytes.c_str(), 65534, 65534), 0);
    const ino_t inode = inodeOf(pathBytes);

    auto server = makeServer(path);
    // Nobody listens on this socket, but it belongs to another user, so start reports the address
    // as in use and leaves the file, although root could delete it.
    EXPECT_EQ(startError(*server), ServerError::bind(EADDRINUSE));
    EXPECT_EQ(inodeOf(pathBytes), inode);
}
