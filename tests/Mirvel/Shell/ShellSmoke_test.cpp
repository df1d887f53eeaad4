// The real application under a virtual X server with a session bus of its own (xvfb-run -a dbus-run-session):
// its window, its sockets, its Claude settings, a second start and SIGTERM. Each test runs again in such a child
// session; there, the application runs with its data, home and XDG folders in a temporary folder.

#include "CobaltineKit/Records/Workspace.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/OutsideSession.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

#include <sys/stat.h>

using namespace std::chrono_literals;
using testsupport::pollUntil;

namespace {

// MIRVEL_BINARY_DIR must be a string literal, since the paths are joined to it at compile time;
// the tests therefore run the binaries of this build and not ones found on PATH.
const QString mirvelBinary = QStringLiteral(MIRVEL_BINARY_DIR "/bin/mirvel");
const QString helperBinary = QStringLiteral(MIRVEL_BINARY_DIR "/bin/tq-hook");

bool inChild() { return testsupport::inOutsideSession(); }
// xwininfo is named as the tool the session needs, because topLevelWindows reads the window list
// through it.
void runInSession() { testsupport::runInOutsideSession({QStringLiteral("xwininfo")}); }

// One window as xwininfo describes it. The size stays 0 × 0 and viewable stays false when the
// details cannot be read.
struct WindowInfo {
    QString id;
    bool viewable = false;
    int width = 0;
    int height = 0;
};

// Blocks for up to 5 s and returns standard output only. A program that does not start or does not
// finish in time is not reported: the caller just gets an empty or partial text, which it has to
// treat as "nothing found".
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The top-level windows titled exactly `title`.
QList<WindowInfo> topLevelWindows(const QString& title) {
    // Works in two steps: one call lists the root's children with their titles, then one more call
    // for each match asks for its state and size. A window that disappears between the two leaves
    // details without the expected fields, so it counts as not viewable.
    QList<WindowInfo> found;
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    // A line such as 0x1400003 "Mirvel": ("mirvel" "Mirvel") gives the id 0x1400003 and the title
    // Mirvel. The multiline option lets ^ match at each line start, and the lazy group stops at
    // the first quote followed by a colon. Windows without a quoted title do not match.
    static const QRegularExpression line(QStringLiteral(R"re(^\s*(0x[0-9a-f]+) "(.*?)":)re"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(2) != title) continue;
        WindowInfo info;
        info.id = match.captured(1);
        const QString details = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), info.id});
        info.viewable = details.contains(QLatin1String("Map State: IsViewable"));
        static const QRegularExpression width(QStringLiteral(R"(Width: (\d+))"));
        static const QRegularExpression height(QStringLiteral(R"(Height: (\d+))"));
        // Without a match the captured text is empty and toInt gives 0, so a size check fails
        // instead of reading garbage.
        info.width = width.match(details).captured(1).toInt();
        info.height = height.match(details).captured(1).toInt();
        found << info;
    }
    return found;
}

// Walks the value depth first and appends the strings it meets: {"a": ["x", {"b": "y"}]} adds x
// and y. Object keys are not collected. A test can thus look for a command without knowing how
// deep it is nested.
void collectStrings(const QJsonValue& value, QStringList& out) {
    if (value.isString()) out << value.toString();
    if (value.isArray())
        for (const QJsonValue& item : value.toArray()) collectStrings(item, out);
    if (value.isObject())
        for (const QJsonValue& item : value.toObject()) collectStrings(item, out);
}

// Uses lstat, so a symbolic link is described itself and not its target. On failure the mode is 0,
// which is no file type at all; S_ISSOCK is then false, and a poll can start before the file
// exists.
struct stat statOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) status.st_mode = 0;
    return status;
}

// The application as a user starts it, with everything it keeps inside one temporary folder.
class Session : public testsupport::OutsideApp {
public:
    // Tests add their own variables to extra before they call start, because the environment is
    // taken at that moment and a running process does not see later entries.
    Session() { extra.insert(QStringLiteral("TQ_PREFS"), QStringLiteral("board.transparency=0.1")); }

    // Its output (the log included) goes to `log`.
    void start(QProcess& process, const QString& log) const {
        process.setProcessEnvironment(environment());
        // Standard error joins standard output, so a single file holds what a failing check
        // prints.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Opening the file empties it, which is why two starts in one session need two log names.
        process.setStandardOutputFile(dir.filePath(log));
        process.start(mirvelBinary, {});
        ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    }

    QString socket() const { return data + QStringLiteral("/run/tq.sock"); }
};

}  // namespace

// Both starts share one Session and so one data folder. What the second start must leave alone
// (the socket's inode, the preferences' inode and time) is recorded before it runs and compared
// after it has ended.
TEST(ShellSmoke, RunsShowsItsWindowLetsASecondStartInAndEndsOnSigterm) {
    // Outside the child session this only starts the rerun and returns; the body below runs inside
    // the child.
    if (!inChild()) return runInSession();
    ASSERT_TRUE(QFile::exists(mirvelBinary)) << mirvelBinary.toStdString();
    Session session;
    QProcess first;
    session.start(first, QStringLiteral("first.log"));

    // The main window is mapped, at least 900 × 600, within 10 s.
    QList<WindowInfo> windows;
    ASSERT_TRUE(pollUntil(
        [&] {
            // Assigned on each try, so the size checks after the poll work on the list from the
            // try that succeeded.
            windows = topLevelWindows(QStringLiteral("Mirvel"));
            return std::any_of(windows.cbegin(), windows.cend(), [](const WindowInfo& w) { return w.viewable; });
        },
        10s))
        << "no mapped window \"Mirvel\"; the application said: " << session.log("first.log").toStdString();
    for (const WindowInfo& window : windows) {
        // Another window of the same title may exist without being mapped; its size says nothing
        // about what the user sees.
        if (!window.viewable) continue;
        EXPECT_GE(window.width, 900) << window.id.toStdString();
        EXPECT_GE(window.height, 600) << window.id.toStdString();
    }

    // The relay's socket is private, and Claude Code is pointed at the helper beside the application.
    ASSERT_TRUE(pollUntil([&] { return S_ISSOCK(statOf(session.socket()).st_mode); }, 10s));
    // The mask drops the file type and keeps the permission bits, with setuid, setgid and sticky
    // among them. 0600 means that the owner may read and write and nobody else has access.
    EXPECT_EQ(statOf(session.socket()).st_mode & 07777, 0600u);
    // Removing the socket and binding it again would normally give the path another inode, so an
    // unchanged number shows that the file was not replaced.
    const ino_t inode = statOf(session.socket()).st_ino;
    const QString settingsPath = session.data + QStringLiteral("/tq-claude-settings.json");
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(settingsPath); }, 5s));
    QFile settingsFile(settingsPath);
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    QStringList strings;
    // Unreadable JSON gives an empty object and no strings, so the two checks below fail and print
    // an empty list.
    collectStrings(QJsonDocument::fromJson(settingsFile.readAll()).object(), strings);
    // Shell-quoted, as Claude Code runs it through a shell.
    const QString quoted = QLatin1Char('\'') + QFileInfo(helperBinary).canonicalFilePath() + QLatin1Char('\'');
    // The quotes enclose the path alone and the arguments follow them, as in '/b/bin/tq-hook'
    // claude. The path is the canonical one, with symbolic links resolved.
    EXPECT_TRUE(strings.contains(quoted + QStringLiteral(" claude"))) << strings.join('\n').toStdString();
    EXPECT_TRUE(strings.contains(quoted + QStringLiteral(" claude statusline"))) << strings.join('\n').toStdString();

    // A second start with the same environment lets the first come forward and ends at once, before it could
    // empty the first one's isolated preferences.
    const QString prefs = session.data + QStringLiteral("/preferences.isolated.json");
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(prefs); }, 5s));
    // The inode reveals a file that was replaced, the modification time one that was rewritten in
    // place, so both are compared later.
    const struct stat prefsBefore = statOf(prefs);
    QProcess second;
    session.start(second, QStringLiteral("second.log"));
    ASSERT_TRUE(second.waitForFinished(5000)) << "the second start is still running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << session.log("second.log").toStdString();
    EXPECT_EQ(statOf(session.socket()).st_ino, inode) << "the first one's socket is untouched";
    EXPECT_EQ(statOf(prefs).st_ino, prefsBefore.st_ino) << "the first one's preferences are untouched";
    EXPECT_EQ(statOf(prefs).st_mtim.tv_nsec, prefsBefore.st_mtim.tv_nsec);
    // The log is written by another process and may lag behind the end of the second start, hence
    // the poll.
    EXPECT_TRUE(pollUntil([&] { return session.log("first.log").contains("asked to be let in"); }, 5s))
        << session.log("first.log").toStdString();
    // Signal 0 delivers nothing; kill only reports whether the process exists.
    EXPECT_EQ(::kill(pid_t(first.processId()), 0), 0) << "the first one runs on";

    // SIGTERM takes the quit road: status 0 within 3 s, and the socket is gone.
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(3000)) << "still running 3 s after SIGTERM";
    // Left to its default action, SIGTERM would end the process as a crash exit. A normal exit
    // with code 0 shows that the application handled the signal and left by itself.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << session.log("first.log").toStdString();
    EXPECT_FALSE(QFile::exists(session.socket()));
}

TEST(ShellSmoke, TheOpenProjectSwitchOpensItsFolderAndPutsItFirstInTheRecentList) {
    if (!inChild()) return runInSession();
    Session session;
    const QString project = session.dir.filePath(QStringLiteral("project"));
    const QString earlier = session.dir.filePath(QStringLiteral("earlier"));
    QDir().mkpath(project);
    QDir().mkpath(earlier);
    // Written before the application starts and dated a minute back, so the project opened at
    // start is the newer of the two and the order in the list can be checked.
    cobaltine::WorkspaceStore(session.data).noteOpened(earlier, QDateTime::currentDateTimeUtc().addSecs(-60));
    session.extra.insert(QStringLiteral("TQ_OPEN_PROJECT"), project);
    QProcess app;
    session.start(app, QStringLiteral("app.log"));

    const QString recentFile = session.data + QStringLiteral("/projects.json");
    QJsonArray recent;
    EXPECT_TRUE(pollUntil(
        [&] {
            // The file is read afresh on each try. While it is missing or only partly written, the
            // array stays empty or the try returns false, and polling goes on.
            QFile file(recentFile);
            if (!file.open(QIODevice::ReadOnly)) return false;
            recent = QJsonDocument::fromJson(file.readAll()).array();
            return recent.size() == 2;
        },
        15s))
        << session.log("app.log").toStdString();
    // The failed poll above only prints the log; this one stops the test before recent[0] and
    // recent[1] are read from a list that is too short.
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].toObject().value(QStringLiteral("path")).toString(), project);
    EXPECT_EQ(recent[1].toObject().value(QStringLiteral("path")).toString(), earlier);
    // The board remembers the workspace it shows.
    EXPECT_TRUE(
        pollUntil([&] { return cobaltine::WorkspaceStore(session.data).lastWorkspaceId(project).has_value(); }, 5s));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(3000)) << "still running 3 s after SIGTERM";
    EXPECT_EQ(app.exitCode(), 0) << session.log("app.log").toStdString();
}

// The board with its three consoles is on disk before the application starts, and each console's
// agent is a script that leaves one line in a shared file. The number of lines is therefore the
// number of consoles started.
TEST(ShellSmoke, TheConsolesOfAProjectOpenedAtStartStartOnceTheirBoardIsShown) {
    if (!inChild()) return runInSession();
    Session session;
    const QString project = session.dir.filePath(QStringLiteral("project"));
    QDir().mkpath(project);
    // A fake agent that notes its start and waits, as an idle agent does.
    const QString starts = session.dir.filePath(QStringLiteral("starts"));
    const QString agent = session.dir.filePath(QStringLiteral("claude"));
    QFile script(agent);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Appending lets the three scripts share one file. exec puts sleep in the shell's place, so
    // the process the application started is the one that waits, with no shell left above it.
    script.write(QStringLiteral("#!/bin/sh\necho started >> '%1'\nexec sleep 600\n").arg(starts).toUtf8());
    // Closing writes the buffered text out, so the whole script is in the file before anything can
    // run it.
    script.close();
    // A file made by QFile has no execute permission of its own, so the owner's is added.
    script.setPermissions(script.permissions() | QFileDevice::ExeUser);
    constexpr int consoles = 3;
    cobaltine::Workspace board = cobaltine::Workspace::create(QStringLiteral("Workspace 1"), project);
    for (int i = 0; i < consoles; ++i) {
        cobaltine::ConsoleRecord console;
        console.id = QUuid::createUuid();
        console.agent = cobaltine::AgentKind::claude;
        console.name = QStringLiteral("Console %1").arg(i + 1);
        // Cards 640 wide placed 680 apart leave gaps of 40: they begin at x 0, 680 and 1360 and do
        // not overlap.
        console.frame = cobaltine::BoardRect::fromRect(QRectF(i * 680, 0, 640, 420));
        console.cwd = project;
        console.createdAt = QDateTime::currentDateTimeUtc();
        board.consoles.append(console);
    }
    // save returns a value when something went wrong, so an empty result means that the board was
    // stored.
    ASSERT_FALSE(cobaltine::WorkspaceStore(session.data).save(board).has_value());
    session.extra.insert(QStringLiteral("TQ_OPEN_PROJECT"), project);
    session.extra.insert(QStringLiteral("TQ_CLAUDE_BIN"), agent);
    // Turns on the info messages of the mirvel.startup category, so that they reach the log that
    // is searched below.
    session.extra.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mirvel.startup.info=true"));
    QProcess app;
    session.start(app, QStringLiteral("app.log"));

    // Until the first agent has run there is no file, which counts as 0 starts.
    const auto startCount = [&] {
        QFile file(starts);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("started")) : 0;
    };
    EXPECT_TRUE(pollUntil([&] { return startCount() == consoles; }, 15s))
        << startCount() << " started; " << session.log("app.log").toStdString();
    // Read once and without polling: when all three starts have been seen, the first frame with
    // its cards must already be in the log.
    EXPECT_TRUE(session.log("app.log").contains("first frame with 3 cards")) << session.log("app.log").toStdString();

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(5000)) << "still running 5 s after SIGTERM";
    EXPECT_EQ(app.exitCode(), 0) << session.log("app.log").toStdString();
}
