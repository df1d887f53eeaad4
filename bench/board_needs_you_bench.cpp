// Needs-you latency in the whole application: one live Claude console (a fake agent on a real pseudo-terminal)
// on the main window's board; each round starts the real tq-hook with a permission-prompt notification and
// waits until the card's pill reads "NEEDS YOU" and the board has painted it, then does the same with Stop
// back to "READY". 1,000 rounds by default (MIRVEL_BENCH_ROUNDS). Prints p50 and p99 of both halves and, as the
// baseline of the same run, the time tq-hook itself takes to start, send and end. Goal: p99 ≤ 20 ms.

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Cards/StatusPillView.h"
#include "Mirvel/Shell/AppDelegate.h"
#include "Mirvel/Shell/CobaltineApp.h"
#include "Mirvel/Shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the whole application on temporary folders, with one console whose agent is a small shell
// script, and times how a hook message travels to the screen. For every half round the code starts
// the hook process, then pumps Qt events until a paint comes while the pill holds the awaited
// text. All checks run on the main thread inside the pump's condition, so nothing here needs a
// lock. The halves alternate, so the text left by one differs from the text the next waits for.
extern char** environ;

using namespace cobaltine;
using namespace mirvel;

namespace {

// Sorts its own copy and rounds the position down: for 1,000 values and p = 0.99, 0.99 × 999 =
// 989.01 gives index 989, which leaves ten larger values. The empty case must return first,
// because size() - 1 would wrap round.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::clamp(p * double(values.size() - 1), 0.0, double(values.size() - 1)));
    return values[at];
}

void write(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    file.write(bytes);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Starts tq-hook with the frame in `input` for the console; the caller reaps it.
pid_t startHook(const std::string& input, const std::string& consoleId, const std::string& socket) {
    // Inherited COBALTINE_ variables are dropped, so that a run started from inside a console
    // cannot pass on that console's id or socket beside the two values added below.
    std::vector<std::string> values;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("COBALTINE_", 0) != 0) values.push_back(text);
    }
    values.push_back("COBALTINE_CONSOLE_ID=" + consoleId);
    values.push_back("COBALTINE_SOCKET=" + socket);
    std::vector<char*> envp;
    // The pointers are taken only once `values` is complete, since a later push_back could move
    // the strings. They borrow from `values`, which has to live until posix_spawn returns.
    for (std::string& v : values) envp.push_back(v.data());
    envp.push_back(nullptr);
    char program[] = MIRVEL_TQ_HOOK;
    char agent[] = "claude";
    char* argv[] = {program, agent, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child finds the JSON file already open as its standard input and meets end of file after
    // the one object.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns an error number and does not promise a value in `pid` on failure. The -1
    // makes the caller's `hook > 0` tests skip the waits.
    if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Paint events of the board's viewport, and whether one came while the pill read the awaited text (the paint
// that follows draws it).
class PaintCounter : public QObject {
public:
    int paints = 0;
    const StatusPillView* pill = nullptr;
    QString awaited;
    // Stays true once set. The caller sets `awaited` and clears this flag before each wait,
    // otherwise an earlier paint would end the wait at once.
    bool paintedAwaited = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // The filter runs before the viewport draws, but pumpUntil looks at the flag only
            // after processEvents returns, so the measured time includes the drawing.
            if (pill && pill->text() == awaited) paintedAwaited = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Tests the condition before handling events, so one that already holds returns at once. A
// condition that never holds turns this into a plain pump for the given time.
bool pumpUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        // Handles what is pending for about 1 ms and does not sleep when there is nothing, so the
        // condition is polled continuously and the timings are not rounded up to a timer's step.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while it is constructed. A
    // platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds =
        qEnvironmentVariableIsSet("MIRVEL_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("MIRVEL_BENCH_ROUNDS") : 1000;
    // Declared before the application, so it is destroyed after it and the files stay in place
    // until the application is gone.
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString project = dir.filePath(QStringLiteral("project"));
    QDir().mkpath(home + QStringLiteral("/bin"));
    QDir().mkpath(project);
    // PATH in the environment below holds only the system folders. A bash login shell reads this
    // profile and then finds the script before any installed agent.
    write(home + QStringLiteral("/.bash_profile"), "export PATH=\"$HOME/bin:$PATH\"\n");
    // `exec` replaces the shell by sleep, so the console keeps a single live process that writes
    // nothing after its first line.
    write(home + QStringLiteral("/bin/claude"), "#!/bin/sh\nprintf 'fake agent ready\\r\\n'\nexec sleep 3600\n", true);
    const QString needs = dir.filePath(QStringLiteral("needs.json"));
    const QString stop = dir.filePath(QStringLiteral("stop.json"));
    write(needs, R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":"May I?"})");
    write(stop, R"({"hook_event_name":"Stop"})");

    // Starts empty instead of from the system environment, so the user's own home, data folder and
    // shell settings stay out of the run.
    QProcessEnvironment env;
    env.insert(QStringLiteral("TQ_DATA_DIR"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    ThemeStore theme(UserDefaults::open(QString()), [] { return true; });
    AppModel::Setup setup;
    setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
    CobaltineApp app(std::make_shared<WorkspaceStore>(dir.filePath(QStringLiteral("data"))), theme, env,
                     std::move(setup));
    app.delegate().terminate = [] {};
    app.launch();
    AppModel& model = app.model();
    if (!pumpUntil([&] { return model.isBootstrapped() && model.searchPath().has_value() && model.relay(); }, 20000)) {
        std::fprintf(stderr, "the application did not start\n");
        return 1;
    }
    const Workspace board = Workspace::create(QStringLiteral("Bench"), project);
    model.project().setProjectPath(project);
    model.project().setWorkspaces({board});
    model.project().setActiveWorkspaceId(board.id);
    const std::optional<QUuid> id = app.newClaudeConsole();
    if (!id || !pumpUntil([&] { return model.consoleSlots().at(*id).controller->isRunning(); }, 10000)) {
        std::fprintf(stderr, "no console\n");
        return 1;
    }
    auto* card = dynamic_cast<ConsoleCardView*>(model.consoleSlots().at(*id).card.get());
    StatusPillView* pill = card->titleBar()->pill();
    PaintCounter counter;
    counter.pill = pill;
    // A scroll area gets its paint events on its viewport, so a filter on the view itself would
    // miss them.
    app.boardController().scrollView()->viewport()->installEventFilter(&counter);
    // Lets the paints of start-up and of the new card pass before the first round is timed; the
    // false result is expected.
    pumpUntil([] { return false; }, 300);
    const std::string consoleId = id->toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string socket = model.store()->socketURL().toStdString();
    std::vector<double> toNeeds;
    std::vector<double> toReady;
    std::vector<double> hookAlone;
    std::vector<double> toText;  // the pill's text changed, before any paint
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        for (const bool asking : {true, false}) {
            const QString target = asking ? QStringLiteral("NEEDS YOU") : QStringLiteral("READY");
            clock.start();
            const pid_t hook = startHook((asking ? needs : stop).toStdString(), consoleId, socket);
            bool hookDone = false;
            bool textChanged = false;
            // Setting these after the spawn loses no paint, because events are handled only inside
            // pumpUntil.
            counter.awaited = target;
            counter.paintedAwaited = false;
            const bool reached = pumpUntil(
                [&] {
                    // WNOHANG keeps the pump running while the hook works. The time is taken when
                    // a pass notices the exit, so it includes the wait for that pass.
                    if (!hookDone && hook > 0 && waitpid(hook, nullptr, WNOHANG) == hook) {
                        hookDone = true;
                        hookAlone.push_back(double(clock.nsecsElapsed()) / 1e6);
                    }
                    if (!textChanged && pill->text() == target) {
                        textChanged = true;
                        toText.push_back(double(clock.nsecsElapsed()) / 1e6);
                    }
                    return counter.paintedAwaited;
                },
                5000);
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            // The paint can come before the hook has ended. The hook is then reaped here, after
            // `elapsed` was read, so that no process overlaps the next half; its time is not added
            // to `hookAlone`.
            if (!hookDone && hook > 0) waitpid(hook, nullptr, 0);
            if (!reached) {
                std::fprintf(stderr, "round %d: the pill never painted %s\n", round, qPrintable(target));
                return 1;
            }
            (asking ? toNeeds : toReady).push_back(elapsed);
        }
    }
    std::printf("needs-you painted: p50 %.2f ms, p99 %.2f ms (%d rounds)\n", percentile(toNeeds, 0.5),
                percentile(toNeeds, 0.99), rounds);
    std::printf("ready painted:     p50 %.2f ms, p99 %.2f ms\n", percentile(toReady, 0.5), percentile(toReady, 0.99));
    // The lower bound of 1e-6 ms keeps the division defined when no hook time was recorded and the
    // baseline's percentile is 0.
    std::printf("baseline, tq-hook run alone: p50 %.2f ms, p99 %.2f ms; needs-you p50 is %.1f× the baseline\n",
                percentile(hookAlone, 0.5), percentile(hookAlone, 0.99),
                percentile(toNeeds, 0.5) / std::max(percentile(hookAlone, 0.5), 1e-6));
    std::printf("pill text changed: p50 %.2f ms, p99 %.2f ms\n", percentile(toText, 0.5), percentile(toText, 0.99));
    std::printf("target: needs-you p99 <= 20 ms: %s\n", percentile(toNeeds, 0.99) <= 20 ? "met" : "NOT met");
    model.prepareToQuit(false);
    return 0;
}
