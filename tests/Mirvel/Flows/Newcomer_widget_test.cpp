// A newcomer's first minutes with the real application, under a virtual X server with a session bus of its own:
// new consoles come wholly into view, Fit All frames the orchestrators' cards too, a card's buttons say what they
// do on hover and take a press beside their small icons, the settings window opens over the main window, and a
// FIFO where Claude Code's settings should be neither hangs the start nor keeps SIGTERM from ending it. The
// application is driven with keys and the pointer (xdotool); what it shows is read from the accessibility tree,
// the window list and its saved board. Screenshots land in the build folder's "newcomer-shots".

#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "CobaltineKit/Records/Workspace.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/AtSpi.h"
#include "support/Wait.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace cobaltine;
using testsupport::pumpUntil;

namespace {

const char* const newcomerChild = "MIRVEL_NEWCOMER_SESSION";

void runNewcomerSession() {
    testsupport::runInXSession(newcomerChild, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}},
                               {QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
}

QString newcomerTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(5000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool newcomerXdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(5000) && tool.exitCode() == 0;
}

// The mapped top-level windows of that title, with their place on the screen.
QList<QRect> newcomerWindows(const QString& title) {
    QList<QRect> found;
    static const QRegularExpression line(QStringLiteral(R"re(^\s*0x[0-9a-f]+ "(.*?)":.*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re"),
                                         QRegularExpression::MultilineOption);
    const QString tree = newcomerTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(1) != title) continue;
        const QRect rect(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(2).toInt(),
                         match.captured(3).toInt());
        if (rect.width() > 1) found << rect;
    }
    return found;
}

// The real application with everything it keeps in one temporary folder.
class NewcomerApp {
public:
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data"));
    QString project = dir.filePath(QStringLiteral("project"));
    QString home = dir.filePath(QStringLiteral("home"));
    QProcess process;

    NewcomerApp() {
        for (const char* folder : {"home", "config", "share", "cache", "state", "runtime", "project"})
            QDir().mkpath(dir.filePath(QString::fromLatin1(folder)));
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("runtime"))).constData(), 0700);
        // An agent that prints a few lines and waits, as an idle agent does.
        QFile agent(dir.filePath(QStringLiteral("claude")));
        if (agent.open(QIODevice::WriteOnly)) {
            agent.write("#!/bin/sh\necho 'fake agent ready'\nexec sleep 600\n");
            agent.close();
            agent.setPermissions(agent.permissions() | QFileDevice::ExeUser);
        }
    }
    ~NewcomerApp() {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(5000);
    }

    // A board for the project, seen when the application opens it.
    void seed(const Workspace& board) const { ASSERT_FALSE(WorkspaceStore(data).save(board).has_value()); }

    void start(bool openProject = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(newcomerChild));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("TQ_DATA_DIR"), data);
        env.insert(QStringLiteral("TQ_CLAUDE_BIN"), dir.filePath(QStringLiteral("claude")));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (openProject) env.insert(QStringLiteral("TQ_OPEN_PROJECT"), project);
        env.insert(QStringLiteral("HOME"), home);
        const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "config"},
                                                               {"XDG_DATA_HOME", "share"},
                                                               {"XDG_CACHE_HOME", "cache"},
                                                               {"XDG_STATE_HOME", "state"},
                                                               {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& [name, folder] : folders)
            env.insert(QString::fromLatin1(name), dir.filePath(QString::fromLatin1(folder)));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(dir.filePath(QStringLiteral("app.log")));
        process.start(QStringLiteral(MIRVEL_BINARY_DIR "/bin/mirvel"), {});
        ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    }
    std::string log() const {
        QFile file(dir.filePath(QStringLiteral("app.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // The main window, mapped and with the keyboard.
    QRect mainWindow() const {
        QList<QRect> found;
        pumpUntil([&] { return !(found = newcomerWindows(QStringLiteral("Mirvel"))).isEmpty(); }, 20s);
        const auto largest = std::max_element(found.cbegin(), found.cend(), [](const QRect& a, const QRect& b) {
            return a.width() * a.height() < b.width() * b.height();
        });
        return largest == found.cend() ? QRect() : *largest;
    }
    bool focusMain() const {
        const QString id = newcomerTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^(\\([0-9]+\\) )?Mirvel$")})
                               .split(QLatin1Char('\n'))
                               .value(0);
        return !id.isEmpty() && newcomerXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    }
    // The window may be listed a moment before it is mapped and can take the keyboard.
    bool keys(const QString& combination) const {
        return pumpUntil([&] { return focusMain(); }, 10s) &&
               newcomerXdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combination});
    }

    // The project's board as last saved.
    std::optional<Workspace> board() const {
        const QList<Workspace> boards = WorkspaceStore(data).load(project).workspaces;
        return boards.isEmpty() ? std::nullopt : std::optional<Workspace>(boards.first());
    }
};

// A picture of the whole screen, for a person to look at.
void newcomerShot(const QString& name) {
    const QString folder = QStringLiteral(MIRVEL_BINARY_DIR "/newcomer-shots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
}

// The part of the board that the saved camera shows in the board's place on the screen, less the chrome.
struct NewcomerView {
    QRect onScreen;
    Camera camera;

    QRectF visible() const {
        const qreal zoom = camera.zoom;
        return QRectF(camera.x - onScreen.width() / 2.0 / zoom, camera.y - onScreen.height() / 2.0 / zoom,
                      onScreen.width() / zoom, onScreen.height() / zoom);
    }
    QRectF usable() const { return BoardCamera::usableRect(visible(), ChromeInsets::mainWindow(), camera.zoom); }
    // The screen point of a board point.
    QPoint screenPoint(const QPointF& board) const {
        const QPointF local = (board - visible().topLeft()) * camera.zoom;
        return onScreen.topLeft() + local.toPoint();
    }
};

// Starts the application on the project with `board` saved, and gives the board's place on the screen once its
// window shows; none when it never does (or the accessibility tree can't be read).
std::optional<QRect> openNewcomerBoard(NewcomerApp& app, const Workspace& board, const testsupport::AtSpi& tree) {
    app.seed(board);
    app.start();
    if (::testing::Test::HasFatalFailure() || app.mainWindow().isEmpty() || !tree.isConnected()) return std::nullopt;
    // The board's view, not the Board menu of the menu bar: the largest thing of that name.
    std::optional<QRect> found;
    pumpUntil(
        [&] {
            for (const testsupport::AtSpi::Node& node : tree.nodes()) {
                const qint64 area = qint64(node.extents.width()) * node.extents.height();
                if (node.name == QLatin1String("Board") && area > 200 * 200 &&
                    (!found || area > qint64(found->width()) * found->height()))
                    found = node.extents;
            }
            return found.has_value();
        },
        20s);
    return found;
}

bool holdsWhole(const QRectF& outer, const QRectF& inner) {
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

Workspace newcomerBoard(const QString& project) {
    Workspace board = Workspace::create(QStringLiteral("Workspace 1"), project);
    board.camera = Camera{0, 0, 1, {}};
    return board;
}

}  // namespace

TEST(Newcomer, NewConsolesComeWhollyIntoViewAndFitAllTakesTheOrchestratorsIn) {
    if (!testsupport::inXSession(newcomerChild)) return runNewcomerSession();
    NewcomerApp app;
    Workspace board = newcomerBoard(app.project);
    OrchestratorRecord orchestrator;
    orchestrator.id = QUuid::createUuid();
    orchestrator.name = QStringLiteral("Orchestrator");
    orchestrator.frame = BoardRect::fromRect(QRectF(3000, 2200, 420, 520));
    board.orchestrators.append(orchestrator);
    const testsupport::AtSpi tree;
    const std::optional<QRect> onScreen = openNewcomerBoard(app, board, tree);
    ASSERT_TRUE(onScreen.has_value()) << app.log();

    for (int count = 1; count <= 4; ++count) {
        ASSERT_TRUE(app.keys(QStringLiteral("ctrl+shift+n")));
        std::optional<Workspace> saved;
        QRectF newest;
        const bool inView = pumpUntil(
            [&] {
                saved = app.board();
                if (!saved || saved->consoles.size() != count) return false;
                newest = saved->consoles.last().frame.rect();
                return holdsWhole(NewcomerView{*onScreen, saved->camera}.usable(), newest);
            },
            15s);
        newcomerShot(QStringLiteral("new-console-%1").arg(count));
        ASSERT_TRUE(saved.has_value());
        EXPECT_TRUE(inView) << "console " << count << " at " << newest.x() << "," << newest.y() << " "
                            << newest.width() << "x" << newest.height() << " is not wholly in view";
    }

    ASSERT_TRUE(app.keys(QStringLiteral("ctrl+shift+1")));
    const QRectF orchestratorFrame = orchestrator.frame.rect();
    std::optional<Workspace> saved;
    const bool framed = pumpUntil(
        [&] {
            saved = app.board();
            if (!saved) return false;
            const QRectF visible = NewcomerView{*onScreen, saved->camera}.visible();
            bool all = holdsWhole(visible, orchestratorFrame);
            for (const ConsoleRecord& console : saved->consoles) all = all && holdsWhole(visible, console.frame.rect());
            return all;
        },
        10s);
    newcomerShot(QStringLiteral("fit-all"));
    EXPECT_TRUE(framed) << "Fit All left cards out (camera " << (saved ? saved->camera.x : 0) << ","
                        << (saved ? saved->camera.y : 0) << " zoom " << (saved ? saved->camera.zoom : 0) << ")";
}

TEST(Newcomer, ACardsButtonsNameTheirCommandOnHoverAndTakeAPressBesideTheirIcon) {
    if (!testsupport::inXSession(newcomerChild)) return runNewcomerSession();
    NewcomerApp app;
    Workspace board = newcomerBoard(app.project);
    ConsoleRecord console;
    console.id = QUuid::createUuid();
    console.agent = AgentKind::claude;
    console.name = QStringLiteral("Zarnel");
    console.frame = BoardRect::fromRect(QRectF(0, 0, 640, 420));
    console.cwd = app.project;
    console.createdAt = QDateTime::currentDateTimeUtc();
    board.consoles.append(console);
    board.camera = Camera{320, 210, 1, {}};
    const testsupport::AtSpi tree;
    const std::optional<QRect> onScreen = openNewcomerBoard(app, board, tree);
    ASSERT_TRUE(onScreen.has_value()) << app.log();
    const NewcomerView view{*onScreen, board.camera};
    // Tool tips show for the active window only.
    ASSERT_TRUE(pumpUntil([&] { return app.focusMain(); }, 10s));
    const auto named = [&] {
        QStringList seen;
        for (const testsupport::AtSpi::Node& node : tree.nodes())
            if (!node.name.isEmpty()) seen << node.role + QLatin1Char(':') + node.name;
        return seen.join(QStringLiteral(", ")).toStdString();
    };

    // The title bar's right end: close (W − 26), duplicate (W − 48), restart (W − 70), each 18 wide, at its middle.
    struct Case {
        const char* name;
        qreal x;
    };
    for (const Case& c : {Case{"Close", 640 - 26 + 9}, Case{"Duplicate", 640 - 48 + 9}, Case{"Restart", 640 - 70 + 9}}) {
        const QPoint at = view.screenPoint(QPointF(c.x, 15));
        ASSERT_TRUE(newcomerXdotool({QStringLiteral("mousemove"), QString::number(at.x() - 200), QString::number(at.y() + 200)}));
        ASSERT_TRUE(newcomerXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
        const auto tip = tree.waitFor(QStringLiteral("tool tip"), QString::fromLatin1(c.name), 8s);
        newcomerShot(QStringLiteral("tip-") + QString::fromLatin1(c.name).toLower());
        EXPECT_TRUE(tip.has_value()) << c.name << ": no tool tip naming it among " << named();
    }

    // The menu chevron is drawn 10 × 10 at (25, 10); a press 2 points beside it still opens the card menu, a
    // pop-up window of its own (Qt leaves pop-up menus out of the accessibility tree) just under the chevron.
    const QPoint beside = view.screenPoint(QPointF(23, 8));
    ASSERT_TRUE(newcomerXdotool({QStringLiteral("mousemove"), QString::number(beside.x()), QString::number(beside.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    const QPoint under = view.screenPoint(QPointF(25, 22));
    const bool opened = pumpUntil(
        [&] {
            const QList<QRect> windows = newcomerWindows(QStringLiteral("Mirvel"));
            return std::any_of(windows.cbegin(), windows.cend(), [&](const QRect& window) {
                return window.width() < 400 && window.height() > 60 && (window.topLeft() - under).manhattanLength() < 30;
            });
        },
        8s);
    newcomerShot(QStringLiteral("chevron-menu"));
    EXPECT_TRUE(opened) << "a press beside the chevron opened no card menu";
    newcomerXdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

TEST(Newcomer, TheSettingsWindowOpensCentredOverTheMainWindow) {
    if (!testsupport::inXSession(newcomerChild)) return runNewcomerSession();
    NewcomerApp app;
    ASSERT_NO_FATAL_FAILURE(app.start(false));
    const QRect main = app.mainWindow();
    ASSERT_FALSE(main.isEmpty()) << app.log();
    ASSERT_TRUE(app.keys(QStringLiteral("ctrl+comma")));
    QList<QRect> settings;
    ASSERT_TRUE(pumpUntil([&] { return !(settings = newcomerWindows(QStringLiteral("Settings"))).isEmpty(); }, 10s))
        << app.log();
    newcomerShot(QStringLiteral("settings"));
    const QPoint offset = settings.first().center() - main.center();
    EXPECT_LE(std::abs(offset.x()), 2) << "settings at " << settings.first().x() << "," << settings.first().y();
    EXPECT_LE(std::abs(offset.y()), 2) << "settings at " << settings.first().x() << "," << settings.first().y();
}

TEST(Newcomer, AFifoAtClaudesSettingsNeitherHangsTheStartNorKeepsSigtermFromEndingIt) {
    if (!testsupport::inXSession(newcomerChild)) return runNewcomerSession();
    NewcomerApp app;
    QDir().mkpath(app.home + QStringLiteral("/.claude"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(app.home + QStringLiteral("/.claude/settings.json")).constData(), 0600), 0);
    const mode_t umaskBefore = ::umask(022);
    ASSERT_NO_FATAL_FAILURE(app.start());
    ::umask(umaskBefore);
    const QString socket = app.data + QStringLiteral("/run/tq.sock");
    struct stat info {};
    EXPECT_TRUE(pumpUntil([&] { return ::lstat(QFile::encodeName(socket).constData(), &info) == 0; }, 15s))
        << "no relay socket: the start hangs. " << app.log();
    EXPECT_FALSE(app.mainWindow().isEmpty());
    // What it keeps is its user's alone.
    ASSERT_EQ(::stat(QFile::encodeName(app.data).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const QString settings = app.data + QStringLiteral("/tq-claude-settings.json");
    EXPECT_TRUE(pumpUntil([&] { return ::stat(QFile::encodeName(settings).constData(), &info) == 0; }, 5s));
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    ::kill(pid_t(app.process.processId()), SIGTERM);
    EXPECT_TRUE(app.process.waitForFinished(5000)) << "still running 5 s after SIGTERM";
    EXPECT_EQ(app.process.exitCode(), 0) << app.log();
}
