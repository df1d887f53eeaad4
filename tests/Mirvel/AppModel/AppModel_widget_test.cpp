/*
 * Joins AppModel to a real BoardScrollView and to a real preferences store, which the other model
 * tests replace or leave out. Moves of the view reach the model through BoardViewControl, change
 * the zoom and the active workspace's camera, and are then saved with the workspace. Preference
 * changes go through the ThemeStore to UserDefaults, and stay in memory when the file cannot be
 * written. The helpers at the top build the setup, list a folder for comparison and catch log
 * warnings.
 */
#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Board/BoardViewControl.h"

#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

using namespace cobaltine;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

// The theme is passed as a plain pointer, so the caller keeps it alive; the tests declare the
// ThemeStore before the model, which makes it go last.
AppModelSetup themedSetupIn(const QString& home, ThemeStore* theme = nullptr) {
    AppModelSetup setup;
    setup.environment = Environment{{"HOME", home}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/bash"}};
    setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
    setup.theme = theme;
    return setup;
}

QStringList tree(const QString& root) {
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) paths << QDir(root).relativeFilePath(it.next());
    // Directory iteration has no fixed order; sorting lets two listings be compared directly. Only
    // paths are listed, so a changed file content would not show.
    paths.sort();
    return paths;
}

// Collects the warnings of the application's log categories while it lives.
class WarningLog {
public:
    WarningLog() {
        // Qt's message handler is a plain function without a data pointer, so it finds the list
        // through this static. It is set before the handler is installed. Only one log may live at
        // a time, because a second would take over the pointer and clear it at its end.
        s_warnings = &m_warnings;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog() {
        qInstallMessageHandler(m_previous);
        s_warnings = nullptr;
    }
    QStringList warnings() {
        // Messages can be logged from other threads, so the list is copied under the same lock
        // that guards appending.
        std::lock_guard lock(s_mutex);
        return m_warnings;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // Keeps Qt's own warnings out of the count. Messages are not passed on to the previous
        // handler, so nothing is printed while a log lives.
        if (type != QtWarningMsg || !context.category || !QByteArray(context.category).startsWith("mirvel.")) return;
        std::lock_guard lock(s_mutex);
        if (s_warnings) s_warnings->append(message);
    }

    QStringList m_warnings;
    QtMessageHandler m_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList* s_warnings = nullptr;
};

}  // namespace

TEST(AppModelBoard, TheBoardOnScreenDrivesTheZoomTheStoredCameraAndTheGestureSignals) {
    QTemporaryDir temp;
    ThemeStore theme(UserDefaults::open(temp.filePath("preferences.json")), [] { return true; });
    auto store = std::make_shared<WorkspaceStore>(temp.filePath("data"));
    AppModel model(store, themedSetupIn(temp.filePath("home"), &theme));
    BoardScrollView view(theme);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    model.setBoard(new BoardViewControl(&view));
    model.start();

    Workspace workspace = Workspace::create("Main", temp.filePath("project"));
    model.project().setWorkspaces({workspace});
    // The camera is stored on the active workspace, so one has to be chosen before the view moves.
    model.project().setActiveWorkspaceId(workspace.id);
    std::vector<BoardSignal::Kind> reported;
    model.onSignal = [&](const BoardSignal& signal) { reported.push_back(signal.kind()); };

    // The program's own moves report no gesture but still store the camera.
    view.setZoom(0.5);
    EXPECT_EQ(model.zoomPercent(), 50);
    view.center(QPointF(300, 200));
    EXPECT_TRUE(reported.empty());
    const Camera moved = model.workspaces().first().camera;
    // At zoom 0.5 one pixel on screen covers 1 / 0.5 = 2 units of the board, which is the
    // tolerance allowed here.
    EXPECT_NEAR(moved.x, 300, 2);
    EXPECT_NEAR(moved.y, 200, 2);
    EXPECT_EQ(moved.zoom, 0.5);

    view.pan(QPointF(40, 0));
    // The factor multiplies the present zoom: 0.5 times 2 gives 1, read as 100 percent below. The
    // fixed point is the middle of the 1000 by 700 view.
    view.zoomAbout(2, QPointF(500, 350));
    EXPECT_EQ(reported, (std::vector<BoardSignal::Kind>{BoardSignal::Kind::panned, BoardSignal::Kind::zoomed}));
    EXPECT_EQ(model.zoomPercent(), 100);
    model.project().saver().flush();
    const QList<Workspace> saved = store->load(workspace.projectPath).workspaces;
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().camera, model.workspaces().first().camera);
    model.stopRelay();
}

TEST(AppModelPreferences, AnUnwritablePreferencesFileLeavesTheAppOnTheValuesInMemoryWithOneWarning) {
    struct Case {
        const char* name;
        // Makes the preferences file unusable; returns its path.
        std::function<QString(const QString& root)> spoil;
    };
    const Case cases[] = {
        {"a folder where the file belongs",
         [](const QString& root) {
             QDir(root).mkpath("config/Mirvel/preferences.json/kept");
             return root + "/config/Mirvel/preferences.json";
         }},
        {"a file where its folder belongs",
         [](const QString& root) {
             testsupport::writeBytes(root + "/config/Mirvel", "kept");
             return root + "/config/Mirvel/preferences.json";
         }},
    };
    for (const Case& c : cases) {
        QTemporaryDir temp;
        const QString prefsPath = c.spoil(temp.path());
        // Created before the preferences are opened, so a warning from opening the file is counted
        // too.
        WarningLog log;
        auto defaults = UserDefaults::open(prefsPath);
        EXPECT_FALSE(defaults->isPersistent()) << c.name;
        ThemeStore theme(defaults, [] { return true; });
        auto store = std::make_shared<WorkspaceStore>(temp.filePath("data"));
        AppModel model(store, themedSetupIn(temp.filePath("home"), &theme));
        model.start();
        ASSERT_NE(model.relay(), nullptr) << c.name;
        // Taken after start(), so the socket and settings it creates belong to the starting state.
        const QStringList before = tree(temp.path());

        const bool wasSnapping = model.theme().prefs().board.snapToGrid;
        // Two separate changes give the failing save more than one chance to warn; the count below
        // must still be one.
        model.theme().update([&](MirvelPreferences& prefs) { prefs.board.snapToGrid = !wasSnapping; });
        model.theme().update([&](MirvelPreferences& prefs) { prefs.appearance.mode = AppearanceMode::light; });
        EXPECT_EQ(model.theme().prefs().board.snapToGrid, !wasSnapping) << c.name;
        EXPECT_EQ(model.theme().prefs().appearance.mode, AppearanceMode::light) << c.name;
        EXPECT_FALSE(defaults->synchronize()) << c.name;
        // The failure goes to the log and not to the user's notice, and the relay keeps running.
        EXPECT_EQ(model.notice(), std::nullopt) << c.name;
        EXPECT_TRUE(model.relay()->isRunning()) << c.name;

        EXPECT_EQ(log.warnings().size(), 1) << c.name << " " << log.warnings().join(" | ").toStdString();
        // Equal listings show that no preferences file or leftover temporary file appeared, and
        // that the obstacle is still in place.
        EXPECT_EQ(tree(temp.path()), before) << c.name;
        model.stopRelay();
    }
}
