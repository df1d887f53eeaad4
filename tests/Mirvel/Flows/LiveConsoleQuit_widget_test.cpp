// Quitting with live consoles: busy agents are asked about once, declining keeps every child and writes
// nothing, accepting ends them, and a child that ignores the polite signals is gone soon after.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Store/DebouncedSaver.h"
#include "Mirvel/Shell/MainMenus.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>

#include <csignal>
#include <sys/stat.h>

using namespace liveconsoles;

namespace {

// Real child processes are started, the application is asked to quit, and the outcome is read from
// process ids, controllers and file times. The fixture swaps the model's confirmer for one that
// records the question and gives a preset answer, so one test can decline first and accept later.
// Hook frames put consoles into a busy state, and the pill is awaited before going on, because the
// quit question is built from the state the model has already taken in. The second test calls the
// model directly and measures how long a stubborn child is given.
bool alive(int pid) { return ::kill(pid, 0) == 0; }

// Every file below `root` with its modification time.
std::map<QString, qint64> files(const QString& root) {
    std::map<QString, qint64> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Nanoseconds keep two writes within one second apart: 5 s and 20 ns become 5000000020. A
        // file that is gone by the time of lstat is left out.
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
            found[path] = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return found;
}

class QuitTest : public LiveConsoleTest {
protected:
    QStringList questions;
    bool answer = false;

    void askRecorded() {
        // The answer is read when the question is put, so changing the field between two quits is
        // enough.
        model().setConfirmer([this](const QString& message, const QString& button) {
            questions << message + QStringLiteral(" / ") + button;
            return answer;
        });
    }
    QUuid spawnIn(const char* hook, const char* state) {
        const std::optional<QUuid> id = app->newClaudeConsole();
        EXPECT_TRUE(id.has_value());
        if (!id) return {};
        EXPECT_FALSE(childEnvironment(*id).isEmpty());
        // Without a hook the console stays as it started, and the state text is not looked at.
        if (hook) {
            sendHook(*id, hook);
            EXPECT_TRUE(pumpUntil([&] { return pill(*id) == QLatin1String(state); }, 5s)) << state;
        }
        return *id;
    }
};

}  // namespace

TEST_F(QuitTest, BusyAgentsAreAskedAboutAndDecliningKeepsEverything) {
    ASSERT_NO_FATAL_FAILURE(launch());
    askRecorded();
    const QUuid working = spawnIn(R"({"hook_event_name":"UserPromptSubmit"})", "WORKING");
    const QUuid waiting = spawnIn(
        R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":"?"})", "NEEDS YOU");
    const QUuid idle = spawnIn(nullptr, "READY");
    // The ids are copied now because they are still probed after the quit has ended the consoles.
    std::vector<int> pids;
    for (const QUuid& id : {working, waiting, idle}) pids.push_back(*slot(id).controller->pid());
    // A save still waiting from the spawns would otherwise land after the snapshot and look like a
    // write made by the quit.
    model().project().saver().flush();
    const auto before = files(data);

    answer = false;
    app->menus().quitAction()->trigger();
    // The count of 2 takes in the working and the waiting console; the idle one adds nothing.
    ASSERT_EQ(questions, QStringList{QStringLiteral("2 agents are working. Quit anyway? / Quit")});
    EXPECT_EQ(files(data), before) << "declining writes nothing";
    EXPECT_EQ(ended, 0);
    for (int pid : pids) EXPECT_TRUE(alive(pid)) << pid;
    for (const QUuid& id : {working, waiting, idle}) EXPECT_TRUE(slot(id).controller->isRunning());

    answer = true;
    app->menus().quitAction()->trigger();
    EXPECT_TRUE(pumpUntil([&] { return ended == 1; }, 10s));
    EXPECT_EQ(questions.size(), 2);
    for (int pid : pids) EXPECT_TRUE(testsupport::pollUntil([&] { return !alive(pid); }, 5s)) << pid;
}

TEST_F(QuitTest, AChildThatIgnoresHangUpAndTerminateIsKilledSoonAfterTheQuit) {
    // Ignored signals stay ignored across exec, so the sleep inherits the deafness and keeps the
    // same process id.
    testsupport::writeScript(home + QStringLiteral("/bin/claude"),
                             "env > \"$HOME/record/$COBALTINE_CONSOLE_ID.env\"\n"
                             "trap '' HUP TERM\n"
                             "exec sleep 600\n");
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid id = spawnIn(nullptr, "READY");
    const int pid = *slot(id).controller->pid();

    QElapsedTimer clock;
    // Started before the call, so time spent inside prepareToQuit counts towards both bounds
    // below.
    clock.start();
    ASSERT_EQ(model().prepareToQuit(true), AppModel::QuitReply::now) << "nothing busy: no question";
    EXPECT_TRUE(testsupport::pollUntil([&] { return !alive(pid); }, 1s));
    // The grace is 1.5 s; a loaded machine may take a little longer to end it.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_GE(clock.elapsed(), 1000) << "the child was given its grace";
}
