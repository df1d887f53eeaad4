/*
 * Checks what HookStartup::start does to a data folder: it takes the relay socket there and, once
 * it is serving, writes the Claude settings that name the hook helper. A refused or failed start
 * must leave existing settings as they were, while a settings file that cannot be written does not
 * stop the relay. For a true second instance the program starts itself again as a child, limited
 * to one test and given the folder through an environment variable. Inodes and modification times
 * then show whether a file was touched.
 */
#include "CobaltineKit/Agents/ClaudeHookSettings.h"
#include "CobaltineKit/Relay/HookStartup.h"
#include "CobaltineKit/Relay/InstanceGuard.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/Files.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

// Does two jobs: its presence tells the program that it runs as the child, and its value is the
// data folder to serve.
const char* kChildDataDir = "MIRVEL_HOOK_STARTUP_CHILD";
// The two helper paths differ so that the settings file shows which instance wrote it last.
const QString kChildHelper = QStringLiteral("/opt/first instance/tq-hook");
const QString kOwnHelper = QStringLiteral("/opt/second instance/tq-hook");

// The callbacks do nothing because no test here sends a frame; only the outcome and the files
// matter.
HookStartup::StartResult startOn(const WorkspaceStore& store, const QString& helper) {
    return HookStartup::start(
        store, helper, std::nullopt, [](const HookMessage&) {}, [](const StatusLineMessage&) {});
}

using testsupport::readBytes;
using testsupport::writeBytes;

// A replaced file gets another inode, and one rewritten in place another modification time, so
// comparing both catches either change.
struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileIdentity identity(const QString& path) {
    struct stat info {};
    // A path that cannot be read gives the all-zero identity. Two missing files would therefore
    // compare equal, so a test should first make sure that the inode is not 0.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {info.st_ino, info.st_mtim};
}

}  // namespace

// Runs only as a child of the tests below: serves the folder's socket until it is killed.
TEST(HookStartupChild, ServesUntilKilled) {
    const QString dataDir = qEnvironmentVariable(kChildDataDir);
    if (dataDir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    WorkspaceStore store(dataDir);
    // The result holds the running server, so it has to live until the read loop below ends.
    HookStartup::StartResult result = startOn(store, kChildHelper);
    ASSERT_EQ(result.outcome.kind, HookStartup::Outcome::Kind::running);
    std::printf("RUNNING %d\n", int(::getpid()));
    // Output to a pipe is buffered, so without the flush the parent would wait for a line that the
    // child still holds.
    std::fflush(stdout);
    char byte;
    // The parent normally kills this process. Should the parent end first, its side of the pipe
    // closes, the read returns 0 and the child does not stay behind.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {}
}

// Three starts on one folder: the child serves, the second start is refused and changes nothing,
// and after the child is killed the third takes over. A fourth, while the third still runs in this
// process, is refused too.
TEST(HookStartup, ASecondInstanceFindsTheFirstAndTouchesNothingUntilItDies) {
    QTemporaryDir temp;
    WorkspaceStore store(temp.filePath("data"));

    QProcess first;
    testsupport::startThisProgram(first, "HookStartupChild.*", {{kChildDataDir, store.root()}});
    ASSERT_TRUE(first.waitForStarted());
    // The line may arrive in pieces and after the test framework's own output, so everything is
    // gathered until it contains the word.
    QByteArray output;
    while (!output.contains("RUNNING") && first.waitForReadyRead(30000)) output += first.readAllStandardOutput();
    ASSERT_TRUE(output.contains("RUNNING")) << output.toStdString() << first.readAllStandardError().toStdString();
    const pid_t firstPid = pid_t(first.processId());

    const QByteArray settings = readBytes(store.claudeSettingsURL());
    EXPECT_EQ(settings, ClaudeHookSettings::makeSettings(kChildHelper, std::nullopt));
    const FileIdentity socket = identity(store.socketURL());
    const FileIdentity settingsFile = identity(store.claudeSettingsURL());
    // Guards the comparisons that follow, which would also pass if the socket had been missing all
    // along.
    ASSERT_NE(socket.inode, 0u);

    HookStartup::StartResult second = startOn(store, kOwnHelper);
    EXPECT_EQ(second.outcome.kind, HookStartup::Outcome::Kind::alreadyRunning);
    EXPECT_EQ(second.outcome.server, nullptr);
    // Being refused is not a settings error: the file belongs to the instance that is running.
    EXPECT_EQ(second.settingsError, std::nullopt);
    EXPECT_EQ(identity(store.socketURL()), socket);
    EXPECT_EQ(identity(store.claudeSettingsURL()), settingsFile);
    EXPECT_EQ(readBytes(store.claudeSettingsURL()), settings);

    const std::optional<pid_t> owner = HookRelayServer::socketOwnerPid(store.socketURL());
    EXPECT_EQ(owner, firstPid);
    EXPECT_EQ(InstanceGuard::otherInstance(owner, InstanceGuard::runningInstances(), ::getpid()), firstPid);
    // Without the socket's answer the list of running instances still finds it. Other tests of this same
    // program may run beside it, so only this process and the first count here.
    const QList<pid_t> running = InstanceGuard::runningInstances();
    ASSERT_TRUE(running.contains(firstPid));
    QList<pid_t> candidates;
    for (pid_t pid : running)
        if (pid == ::getpid() || pid == firstPid) candidates.push_back(pid);
    EXPECT_EQ(InstanceGuard::otherInstance(std::nullopt, candidates, ::getpid()), firstPid);

    // A crash leaves the socket file behind; the next start takes over.
    ::kill(firstPid, SIGKILL);
    // Waits until the process is really gone, so that its socket no longer answers when the third
    // start tries the path.
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(identity(store.socketURL()), socket);

    HookStartup::StartResult third = startOn(store, kOwnHelper);
    ASSERT_EQ(third.outcome.kind, HookStartup::Outcome::Kind::running);
    ASSERT_NE(third.outcome.server, nullptr);
    EXPECT_TRUE(third.outcome.server->isRunning());
    EXPECT_EQ(third.settingsError, std::nullopt);
    EXPECT_EQ(readBytes(store.claudeSettingsURL()), ClaudeHookSettings::makeSettings(kOwnHelper, std::nullopt));
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store.socketURL()), ::getpid());

    // Starting again in the same process is refused the same way and changes nothing.
    const FileIdentity ownSocket = identity(store.socketURL());
    // Passes the other helper on purpose: if the refused start wrote settings anyway, their
    // content would no longer match the check below.
    EXPECT_EQ(startOn(store, kChildHelper).outcome.kind, HookStartup::Outcome::Kind::alreadyRunning);
    EXPECT_EQ(identity(store.socketURL()), ownSocket);
    EXPECT_EQ(readBytes(store.claudeSettingsURL()), ClaudeHookSettings::makeSettings(kOwnHelper, std::nullopt));
    third.outcome.server->stop();
}

TEST(HookStartup, ASocketPathOver103BytesFailsAndWritesNoSettings) {
    QTemporaryDir temp;
    const QString base = temp.path() + '/';
    // The bytes of the socket path that do not depend on the data folder's name: the temporary
    // folder with its slash, and the 12 bytes of the tail. With a base of 20 bytes that makes 32,
    // so a name of 71 letters gives a path of 103.
    const qsizetype fixed = base.toUtf8().size() + QByteArray("/run/tq.sock").size();
    // Leaves at least four letters for the folder name, so its computed length cannot be zero or
    // negative.
    ASSERT_LT(fixed, 100);
    for (const qsizetype length : {qsizetype(103), qsizetype(104)}) {
        SCOPED_TRACE(length);
        WorkspaceStore store(base + QString(length - fixed, QLatin1Char(length == 103 ? 'a' : 'b')));
        // Confirms that the store builds the socket path as assumed above; otherwise the lengths
        // tested would not be the intended ones.
        ASSERT_EQ(store.socketURL().toUtf8().size(), length);
        HookStartup::StartResult result = startOn(store, kOwnHelper);
        if (length == 103) {
            ASSERT_EQ(result.outcome.kind, HookStartup::Outcome::Kind::running);
            EXPECT_TRUE(QFileInfo::exists(store.claudeSettingsURL()));
            result.outcome.server->stop();
            continue;
        }
        ASSERT_EQ(result.outcome.kind, HookStartup::Outcome::Kind::failed);
        ASSERT_TRUE(result.outcome.failure.has_value());
        ASSERT_TRUE(result.outcome.failure->serverError.has_value());
        EXPECT_EQ(result.outcome.failure->serverError->kind(), HookRelayServer::ServerError::Kind::pathTooLong);
        EXPECT_EQ(result.outcome.failure->description,
                  "The hook socket path “" + store.socketURL() + "” is longer than 103 bytes.");
        EXPECT_EQ(result.outcome.server, nullptr);
        // Settings without a server behind them would point hooks at a socket nobody serves, so a
        // failed start must not create the file.
        EXPECT_FALSE(QFileInfo::exists(store.claudeSettingsURL()));
    }
}

TEST(HookStartup, AFolderThatCannotHoldTheSocketFailsAndKeepsTheOldSettings) {
    QTemporaryDir temp;
    WorkspaceStore store(temp.filePath("data"));
    // An ordinary file at the name of the run folder keeps that folder from being created, so
    // start fails before there is a socket.
    writeBytes(store.root() + "/run", "a file where the folder belongs");
    writeBytes(store.claudeSettingsURL(), "{\"from\": \"an earlier run\"}");

    HookStartup::StartResult result = startOn(store, kOwnHelper);
    ASSERT_EQ(result.outcome.kind, HookStartup::Outcome::Kind::failed);
    ASSERT_TRUE(result.outcome.failure.has_value());
    EXPECT_TRUE(result.outcome.failure->description.contains(store.root() + "/run"))
        << result.outcome.failure->description.toStdString();
    EXPECT_EQ(readBytes(store.claudeSettingsURL()), "{\"from\": \"an earlier run\"}");
    EXPECT_EQ(readBytes(store.root() + "/run"), "a file where the folder belongs");
}

TEST(HookStartup, AStaleSocketIsReplacedAndAnUnwritableSettingsFileStillServesHooks) {
    QTemporaryDir temp;
    WorkspaceStore store(temp.filePath("data"));
    // A socket file nobody listens on, as a crashed instance leaves it.
    QDir().mkpath(store.root() + "/run");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(store.socketURL());
    // Copies no terminator; the zeroed address supplies it as long as the path is shorter than the
    // field.
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    const FileIdentity stale = identity(store.socketURL());
    // A folder where the settings file belongs cannot be replaced by a file.
    writeBytes(store.claudeSettingsURL() + "/inside", "x");

    HookStartup::StartResult result = startOn(store, kOwnHelper);
    ASSERT_EQ(result.outcome.kind, HookStartup::Outcome::Kind::running);
    ASSERT_NE(result.outcome.server, nullptr);
    // The two results are independent: the settings path is a folder with a file inside, so
    // writing fails and is reported, yet the relay runs.
    EXPECT_TRUE(result.settingsError.has_value());
    EXPECT_NE(identity(store.socketURL()), stale);
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store.socketURL()), ::getpid());
    result.outcome.server->stop();
}
