// Start-up figures of the real application: process start until the first painted frame that shows every card
// of a saved board of 20 consoles (opened with TQ_OPEN_PROJECT), over 10 runs, with the search-path probe's share
// shown apart; and the resident memory of 20 idle cards against an empty board.
// Targets: start → frame <= 300 ms; <= 2 MB per idle card beyond its scrollback.
// Needs a display: run it as `xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bench/startup_bench`.
// STARTUP_RUNS=<n> changes the number of runs; STARTUP_TRACE=1 prints each run's launch steps ("mirvel.startup" at
// debug level) timed from the launch, with the page faults and children at the frame.

#include "CobaltineKit/Records/Workspace.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include <time.h>

namespace {

using namespace cobaltine;

constexpr int kCards = 20;
const int kRuns = qEnvironmentVariableIntValue("STARTUP_RUNS") > 0 ? qEnvironmentVariableIntValue("STARTUP_RUNS") : 10;

// STARTUP_TRACE=1 prints the application's steps of each run, timed from the launch.
const bool kTrace = qEnvironmentVariableIntValue("STARTUP_TRACE") > 0;

const QString mirvelBinary = QFileInfo(QStringLiteral(MIRVEL_TQ_HOOK)).dir().filePath(QStringLiteral("mirvel"));

struct Launch {
    double frameMs = -1;       // measured here: process start → the frame line read
    double appFrameMs = -1;    // as the application measured it
    double searchPathMs = -1;  // as the application measured it
    long rssKiB = -1;          // once the board is idle
};

// A data folder holding one board of `cards` fake Claude consoles for `project`.
void writeBoard(const QString& data, const QString& project, int cards) {
    WorkspaceStore store(data);
    Workspace board = Workspace::create(QStringLiteral("Workspace 1"), project);
    for (int i = 0; i < cards; ++i) {
        ConsoleRecord console;
        console.id = QUuid::createUuid();
        console.agent = AgentKind::claude;
        console.name = QStringLiteral("Console %1").arg(i + 1);
        console.frame = BoardRect::fromRect(QRectF((i % 5) * 680, (i / 5) * 460, 640, 420));
        console.cwd = project;
        console.createdAt = QDateTime::currentDateTimeUtc();
        board.consoles.append(console);
    }
    store.save(board);
}

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The trace lines ("<step> at <ms> ms (clock <monotonic ms>)"), each timed from `launchedAt`.
void printTrace(const QByteArray& output, double launchedAt) {
    std::printf("    launched at clock %.1f ms\n", launchedAt);
    static const QRegularExpression step(QStringLiteral(R"(mirvel\.startup: (.+) at [\d.]+ ms \(clock ([\d.]+)\))"));
    for (auto it = step.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
        const auto match = it.next();
        std::printf("    %7.1f ms  %s\n", match.captured(2).toDouble() - launchedAt, qPrintable(match.captured(1)));
    }
}

// Minor and major page faults of `pid` so far (fields 10 and 12 of /proc/<pid>/stat).
QString pageFaults(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 10) return QStringLiteral("?");
    return QStringLiteral("%1 minor, %2 major").arg(QString::fromLatin1(fields[7]), QString::fromLatin1(fields[9]));
}

// How many children `pid` has right now, over all its threads.
int childCount(qint64 pid) {
    int count = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (children.open(QIODevice::ReadOnly)) count += int(children.readAll().split(' ').count() - 1);
    }
    return count;
}

long residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression rss(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

std::optional<Launch> launch(const QString& root, int cards, bool measureMemory) {
    QTemporaryDir dir(root + QStringLiteral("/run-XXXXXX"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString project = dir.filePath(QStringLiteral("project"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    for (const QString& folder : {data, project, bin, dir.filePath("home"), dir.filePath("config")})
        QDir().mkpath(folder);
    // The fake agent prints one line and waits, as an idle agent does.
    const QString agent = QDir(bin).filePath(QStringLiteral("claude"));
    QFile script(agent);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\necho ready\nexec sleep 600\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeUser);
    writeBoard(data, project, cards);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TQ_DATA_DIR"), data);
    env.insert(QStringLiteral("TQ_OPEN_PROJECT"), project);
    env.insert(QStringLiteral("TQ_CLAUDE_BIN"), agent);
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               kTrace ? QStringLiteral("mirvel.startup.debug=true") : QStringLiteral("mirvel.startup.info=true"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    const double launchedAt = monotonicMs();
    app.start(mirvelBinary, {});
    if (!app.waitForStarted()) return std::nullopt;

    static const QRegularExpression frame(QStringLiteral(R"(first frame with (\d+) cards after (\d+) ms)"));
    static const QRegularExpression searchPath(QStringLiteral(R"(search path known after (\d+) ms)"));
    Launch result;
    QByteArray output;
    while (clock.elapsed() < 20000 && result.frameMs < 0) {
        app.waitForReadyRead(50);
        output += app.readAll();
        const auto match = frame.match(QString::fromUtf8(output));
        if (match.hasMatch() && match.captured(1).toInt() >= cards) {
            result.frameMs = double(clock.nsecsElapsed()) / 1e6;
            if (kTrace)
                std::printf("    at the frame: %s page faults, %d children\n", qPrintable(pageFaults(app.processId())),
                            childCount(app.processId()));
            result.appFrameMs = match.captured(2).toDouble();
        }
    }
    if (measureMemory) {
        // Idle: every agent has printed its line and waits.
        QThread::msleep(2000);
        result.rssKiB = residentKiB(app.processId());
    }
    output += app.readAll();
    if (const auto match = searchPath.match(QString::fromUtf8(output)); match.hasMatch())
        result.searchPathMs = match.captured(1).toDouble();
    if (kTrace) printTrace(output, launchedAt);
    ::kill(pid_t(app.processId()), SIGTERM);
    if (!app.waitForFinished(5000)) app.kill();
    if (result.frameMs < 0) {
        std::fprintf(stderr, "no frame line; the application said:\n%s\n", output.constData());
        return std::nullopt;
    }
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "startup_bench needs a display: run it under xvfb-run -a dbus-run-session --\n");
        return 1;
    }
    QTemporaryDir root;
    std::vector<double> frames, appFrames, searchPaths;
    for (int run = 0; run < kRuns; ++run) {
        const std::optional<Launch> result = launch(root.path(), kCards, false);
        if (!result) return 1;
        frames.push_back(result->frameMs);
        appFrames.push_back(result->appFrameMs);
        searchPaths.push_back(result->searchPathMs);
        std::printf("run %2d: start -> frame with %d cards %7.1f ms (application: %5.0f ms; search path %5.0f ms)\n",
                    run + 1, kCards, result->frameMs, result->appFrameMs, result->searchPathMs);
    }
    std::printf("start -> frame with %d cards: median %.1f ms, worst %.1f ms (target <= 300 ms)\n", kCards,
                median(frames), *std::max_element(frames.begin(), frames.end()));
    std::printf(
        "search path known to the board after: median %.1f ms (the login-shell probe starts at the top of main and "
        "runs beside the window's making; the project opens once the path is known)\n",
        median(searchPaths));

    const std::optional<Launch> empty = launch(root.path(), 0, true);
    const std::optional<Launch> full = launch(root.path(), kCards, true);
    if (!empty || !full) return 1;
    const double perCardMiB = double(full->rssKiB - empty->rssKiB) / kCards / 1024.0;
    std::printf(
        "resident memory: empty board %.1f MiB, %d idle cards %.1f MiB: %.2f MiB per idle card "
        "(target <= 2 MB beyond its scrollback; idle cards hold no scrollback yet)\n",
        empty->rssKiB / 1024.0, kCards, full->rssKiB / 1024.0, perCardMiB);
    return 0;
}
