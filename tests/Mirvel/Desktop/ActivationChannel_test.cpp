/*
 * Exercises the local socket over which a newcomer asks the running instance to activate. The
 * channel listens on a path, the newcomer calls the static askToActivate(), and the channel emits
 * activationRequested before it answers. Asking blocks while serving needs this thread's event
 * loop, so a served newcomer runs on another thread or, in the last test, in another process.
 * Besides the good exchange the tests try dead sockets, wrong requests, files the channel didn't
 * make and a peer of another user, and the count of activations shows whether one of them got
 * through.
 */
#include "Mirvel/Desktop/ActivationChannel.h"

#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using mirvel::ActivationChannel;
using namespace std::chrono_literals;
using testsupport::pumpUntil;

namespace {

// lstat doesn't follow a symbolic link, so a link to a socket isn't taken for one. On failure the
// mode is 0, which matches no file type and none of the expected permissions.
struct stat statOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) status.st_mode = 0;
    return status;
}

// A socket bound at `path`, listening when asked, that never says anything.
int mute(const QString& path, bool listening) {
    // The caller owns the returned descriptor and has to close it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // The path must fit into sun_path with a byte to spare. The address was zeroed above, and that
    // supplies the terminating zero.
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Once it listens, the kernel completes connections up to the backlog though nobody accepts
    // them, so a client connects and then waits in vain. Without listening, the connection is
    // refused at once.
    if (listening) {
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    return fd;
}

// Asks on another thread while this one serves the channel's events.
bool askServed(const QString& path, std::chrono::milliseconds limit = ActivationChannel::answerLimit) {
    // launch::async forces a real thread. A deferred call would run inside get() on this thread,
    // and the channel could never answer it.
    auto answer =
        std::async(std::launch::async, [path, limit] { return ActivationChannel::askToActivate(path, limit); });
    // Waiting for 0 ms only polls the future, so the event loop keeps running between two looks.
    pumpUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 5s);
    return answer.get();
}

class ActivationChannelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = ActivationChannel::socketPath(dir.path());
    ActivationChannel channel;
    int activations = 0;

    void SetUp() override {
        // Connected before any test adds its own slot. Slots run in the order of their connection,
        // so later ones see the count already raised.
        QObject::connect(&channel, &ActivationChannel::activationRequested, [this] { ++activations; });
    }
};

}  // namespace

TEST_F(ActivationChannelTest, ServesAPrivateSocketInAPrivateFolder) {
    // listen() returns nothing on success and the reason as text when it refuses.
    ASSERT_EQ(channel.listen(path), std::nullopt);
    EXPECT_TRUE(channel.isListening());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/run/ui.sock")));
    const struct stat socket = statOf(path);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    // The mask 07777 drops the file type and keeps the permissions with the special bits. 0600
    // lets only the owner read and write.
    EXPECT_EQ(socket.st_mode & 07777, 0600u);
    // The test never made this folder, so listen() must have created it, open to its owner alone.
    EXPECT_EQ(statOf(dir.filePath(QStringLiteral("run"))).st_mode & 07777, 0700u);
}

TEST_F(ActivationChannelTest, ANewcomerIsAnsweredAfterTheRunningInstanceActivated) {
    ASSERT_EQ(channel.listen(path), std::nullopt);
    int seenBeforeAnswer = -1;
    QObject::connect(&channel, &ActivationChannel::activationRequested, [&] { seenBeforeAnswer = activations; });
    EXPECT_TRUE(askServed(path));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(seenBeforeAnswer, 1);
    // Asking a second time shows that the channel goes on serving after its first answer.
    EXPECT_TRUE(askServed(path));
    EXPECT_EQ(activations, 2);
}

TEST_F(ActivationChannelTest, NoAnswerMeansNotActivated) {
    struct Case {
        const char* name;
        std::function<int(const QString&)> prepare;  // returns a descriptor to close afterwards, or -1
    };
    const Case cases[] = {
        {"no socket", [](const QString&) { return -1; }},
        {"a stale socket nobody serves", [](const QString& p) { return mute(p, false); }},
        {"a server that never answers", [](const QString& p) { return mute(p, true); }},
        {"a plain file",
         [](const QString& p) {
             testsupport::writeBytes(p, "activated\n");
             return -1;
         }},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString socket = ActivationChannel::socketPath(folder.path());
        // bind() creates the socket file but not the folder around it, so "run" has to exist
        // first.
        testsupport::makeFolders(folder.path(), {"run"});
        const int fd = c.prepare(socket);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(ActivationChannel::askToActivate(socket, 300ms)) << c.name;
        // The silent server uses up the whole 300 ms limit. Two seconds leave room for a slow
        // machine and still catch a call that ignores its limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name;
        if (fd >= 0) ::close(fd);
    }
}

TEST_F(ActivationChannelTest, AnythingButTheRequestIsClosedUnanswered) {
    ASSERT_EQ(channel.listen(path), std::nullopt);
    // The valid request is "activate" with a newline. These are a wrong word, the right word
    // without its newline, and 200 bytes with no newline at all.
    for (const QByteArray& request : {QByteArray("hello\n"), QByteArray("activate"), QByteArray(200, 'a')}) {
        auto reply = std::async(std::launch::async, [this, request] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray bytes = QFile::encodeName(path);
            std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
            QByteArray got;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
                char buffer[64];
                // The client never closes its sending side, so the loop ends only when the channel
                // closes the connection. If it didn't, the wait below would run out after five
                // seconds.
                ssize_t n;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, n);
            }
            ::close(fd);
            return got;
        });
        ASSERT_TRUE(pumpUntil([&] { return reply.wait_for(0ms) == std::future_status::ready; }, 5s))
            << request.left(20).toStdString();
        EXPECT_EQ(reply.get(), QByteArray()) << request.left(20).toStdString();
    }
    EXPECT_EQ(activations, 0);
}

TEST_F(ActivationChannelTest, AStaleSocketOfOursIsReplacedAndALiveOneIsLeftAlone) {
    testsupport::makeFolders(dir.path(), {"run"});
    // Closing a bound socket leaves its file on disk, just as a process that died would.
    const int stale = mute(path, false);
    ::close(stale);
    ASSERT_EQ(channel.listen(path), std::nullopt);
    EXPECT_TRUE(askServed(path));

    ActivationChannel second;
    const auto refused = second.listen(path);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(askServed(path)) << "the first channel still serves";
    // The two requests account for both activations, so the second channel's attempt to listen
    // caused none.
    EXPECT_EQ(activations, 2);
}

TEST_F(ActivationChannelTest, ClosingRemovesOnlyTheSocketItMade) {
    ASSERT_EQ(channel.listen(path), std::nullopt);
    channel.close();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(ActivationChannel::askToActivate(path, 200ms));

    ASSERT_EQ(channel.listen(path), std::nullopt);
    // Another file now stands at the path while the channel is still open. close() has to notice
    // that it isn't the socket it made and leave the content alone.
    ASSERT_TRUE(QFile::remove(path));
    testsupport::writeBytes(path, "someone else's");
    channel.close();
    EXPECT_EQ(testsupport::readBytes(path), QByteArray("someone else's"));
}

TEST_F(ActivationChannelTest, APathTooLongIsRefusedWithItsReason) {
    // The long name and "/run/ui.sock" with its separator add 1 + 100 + 12 = 113 bytes to the
    // temporary folder's path, so the limit of 103 is passed wherever that folder lies.
    const QString longFolder = dir.path() + QLatin1Char('/') + QString(100, QLatin1Char('d'));
    const QString longPath = ActivationChannel::socketPath(longFolder);
    const auto refused = channel.listen(longPath);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->contains(QStringLiteral("longer than 103 bytes"))) << refused->toStdString();
    EXPECT_FALSE(ActivationChannel::askToActivate(longPath, 200ms));
}

TEST_F(ActivationChannelTest, APeerOfAnotherUserIsClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to speak as another user";
    ASSERT_EQ(channel.listen(path), std::nullopt);
    // Only for this test: let the other user reach the socket at all.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    // Encoded before the fork, so the child needs only this copy and system calls.
    const QByteArray bytes = QFile::encodeName(path);
    const pid_t child = ::fork();
    // The child leaves through _exit on each path. Returning would run the destructors of its
    // copies, among them the one that deletes the temporary folder, and go on with the test run
    // twice.
    if (child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        ::send(fd, "activate\n", 9, MSG_NOSIGNAL);
        char buffer[32];
        // End of file and a read error both mean that no answer came, so both give exit status 0.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::_exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    // WNOHANG keeps this thread from blocking, since the channel that serves the child runs on its
    // event loop.
    ASSERT_TRUE(pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5s));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 3: no other user; 4: could not connect";
    // The child sent the valid request, so it can only have been turned away because of its user.
    EXPECT_EQ(activations, 0);
}
