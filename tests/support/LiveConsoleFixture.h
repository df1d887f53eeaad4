#pragma once

// The whole application on a temporary data folder (offscreen windows, the real relay and tq-hook), with fake
// `claude`, `codex` and shell programs first on the login shell's search path and a project whose workspaces the
// test sets on the model directly.

#include "Mirvel/Shell/CobaltineApp.h"

#include "CobaltineKit/Accounts/SecretStore.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Cards/StatusPillView.h"
#include "Mirvel/Shell/AppDelegate.h"
#include "Mirvel/Shell/MainWindow.h"

#include "support/Files.h"
#include "support/HookTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace liveconsoles {

using namespace cobaltine;
using namespace mirvel;
using namespace std::chrono_literals;
using testsupport::pumpUntil;

class LiveConsoleTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data"));
    QString home = dir.filePath(QStringLiteral("home"));
    QString project = dir.filePath(QStringLiteral("project"));
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(QString());
    ThemeStore theme{defaults, [] { return true; }};
    std::unique_ptr<CobaltineApp> app;
    int ended = 0;
    // Where the model keeps Claude tokens (none: the entry's choice), and more variables for its environment.
    std::shared_ptr<SecretStore> secrets;
    QMap<QString, QString> extraEnvironment;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/bin")));
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/record")));
        ASSERT_TRUE(QDir().mkpath(project));
        // The login shell's profile puts the fake agents first.
        testsupport::writeBytes(home + QStringLiteral("/.bash_profile"), "export PATH=\"$HOME/bin:$PATH\"\n");
        // Each agent records its environment under its console's id, then waits.
        const QByteArray agent =
            "env > \"$HOME/record/$COBALTINE_CONSOLE_ID.env\"\n"
            "printf 'fake agent ready\\r\\n'\n"
            "exec sleep 600\n";
        for (const char* name : {"claude", "codex"})
            testsupport::writeScript(home + QStringLiteral("/bin/") + QLatin1String(name), agent);
    }

    void TearDown() override {
        if (app) app->model().prepareToQuit(false);
        app.reset();
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TQ_DATA_DIR"), data);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), home + QStringLiteral("/.claude"));
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it) env.insert(it.key(), it.value());
        return env;
    }

    // The application, started on its shown window, with the search path known and `count` workspaces of the
    // project set on the model (the first shown).
    void launch(int count = 1) {
        AppModel::Setup setup;
        setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
        setup.secrets = secrets;
        app = std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(data), theme, environment(),
                                             std::move(setup));
        app->delegate().terminate = [this] { ++ended; };
        app->launch();
        ASSERT_TRUE(pumpUntil([&] { return app->model().isBootstrapped(); }));
        ASSERT_NE(app->model().relay(), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return app->model().searchPath().has_value(); }, 20s));
        ASSERT_TRUE(app->model().searchPath()->startsWith(home + QStringLiteral("/bin")))
            << app->model().searchPath()->toStdString();
        QList<Workspace> boards;
        for (int i = 0; i < count; ++i) boards << Workspace::create(QStringLiteral("Board %1").arg(i + 1), project);
        model().project().setProjectPath(project);
        model().project().setWorkspaces(boards);
        model().project().setActiveWorkspaceId(boards.first().id);
    }

    AppModel& model() const { return app->model(); }
    QUuid workspaceId(int index = 0) const { return model().workspaces().at(index).id; }

    ConsoleSlot& slot(const QUuid& id) { return model().consoleSlots().at(id); }
    ConsoleCardView* card(const QUuid& id) { return dynamic_cast<ConsoleCardView*>(slot(id).card.get()); }
    QString pill(const QUuid& id) {
        ConsoleCardView* view = card(id);
        return view ? view->titleBar()->pill()->text() : QString();
    }
    const ConsoleRecord* stored(const QUuid& id) const {
        for (const Workspace& board : model().workspaces())
            for (const ConsoleRecord& record : board.consoles)
                if (record.id == id) return &record;
        return nullptr;
    }

    // What the console's child saw in its environment, once it has started.
    QMap<QString, QString> childEnvironment(const QUuid& id) {
        const QString file =
            home + QStringLiteral("/record/") + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".env");
        QMap<QString, QString> values;
        if (!pumpUntil([&] { return QFile(file).size() > 0; }, 10s)) return values;
        pumpUntil([&] { return testsupport::readBytes(file).contains("\n_="); }, 2s);
        for (const QByteArray& line : testsupport::readBytes(file).split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        return values;
    }

    // One hook frame through the real helper, as Claude Code sends it.
    void sendHook(const QString& consoleId, const std::string& payload) {
        const hooktest::RunResult run =
            hooktest::runProgram({MIRVEL_TQ_HOOK, "claude"},
                                 {{"COBALTINE_CONSOLE_ID", consoleId.toStdString()},
                                  {"COBALTINE_SOCKET", model().store()->socketURL().toStdString()},
                                  {"COBALTINE_STATUSLINE_COMMAND", std::nullopt}},
                                 payload);
        ASSERT_EQ(run.exitStatus, 0);
    }
    void sendHook(const QUuid& id, const std::string& payload) {
        sendHook(id.toString(QUuid::WithoutBraces).toUpper(), payload);
    }
};

}  // namespace liveconsoles
