/*
 * Runs a test again inside an X session of its own, and there starts the real application and
 * works it through the screen. The outer process checks the tools and hands over to runInXSession;
 * the inner one, told apart by kChildVariable, makes an OutsideApp. Agents, a project and other
 * entries of `extra` must be set before start, which builds the environment once. Window and tree
 * lookups run a tool afresh at each call and keep nothing, so a position holds only until the
 * window changes. Input goes to the pointer's place or the keyboard focus, not to a chosen
 * process.
 */
#include "support/OutsideSession.h"

#include "support/Files.h"
#include "support/Wait.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace testsupport {

namespace {

const char* const kChildVariable = "MIRVEL_OUTSIDE_SESSION";
const QString kMirvel = QStringLiteral(MIRVEL_BINARY_DIR "/bin/mirvel");
const QString kTree = QStringLiteral(MIRVEL_SOURCE_DIR "/tests/support/AccessibleTree.py");

// Returns what the program printed, whatever its exit code. A program that cannot start or runs
// past the limit gives an empty string, which the callers take as nothing found.
QString output(const QString& program, const QStringList& arguments, int timeoutMs = 10000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed program to be gone, so the QProcess is not destroyed while it still
        // runs.
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool succeeds(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The accessibility bus of this session, started once.
bool accessibilityBus() {
    // The static keeps the outcome for the whole process, a failure included: a second OutsideApp
    // neither launches the bus again nor waits for it again.
    static bool started = [] {
        QProcess::startDetached(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                {QStringLiteral("--launch-immediately")});
        // The launcher is detached and gives no sign when it is ready, so the session bus is asked
        // for the accessibility bus address until a reply holds one.
        return pollUntil(
            [] {
                return output(QStringLiteral("dbus-send"),
                              {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                               QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                               QStringLiteral("org.a11y.Bus.GetAddress")})
                    .contains(QLatin1String("unix:"));
            },
            std::chrono::seconds(10));
    }();
    return started;
}

}  // namespace

bool inOutsideSession() { return inXSession(kChildVariable); }

QStringList personTools() {
    return {QStringLiteral("xdotool"), QStringLiteral("/usr/libexec/at-spi-bus-launcher"), QStringLiteral("pyatspi"),
            QStringLiteral("import")};
}

// GTEST_SKIP returns from this function only, so the calling test goes on unless it returns by
// itself. Tools given by plain name are not looked up here but passed on to runInXSession.
void runInOutsideSession(const QStringList& tools) {
    QStringList programs;
    for (const QString& tool : tools) {
        if (tool == QLatin1String("pyatspi")) {
            // Tried with the same interpreter that accessibleTree runs, since another Python on
            // the PATH may have other modules.
            if (!succeeds(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}))
                GTEST_SKIP() << "python3-pyatspi is not installed (scripts/setup.sh installs it)";
        } else if (tool.startsWith(QLatin1Char('/'))) {
            if (!QFileInfo::exists(tool)) GTEST_SKIP() << tool.toStdString() << " is not installed (scripts/setup.sh installs it)";
        } else {
            programs << tool;
        }
    }
    runInXSession(kChildVariable, {}, programs);
}

OutsideApp::OutsideApp() {
    // Only named here; unlike the folders below, it is not created.
    data = dir.filePath(QStringLiteral("data"));
    home = dir.filePath(QStringLiteral("home"));
    // The runtime folder is then closed to all but its owner, as the XDG rules ask of
    // XDG_RUNTIME_DIR.
    for (const char* folder : {"home", "config", "share", "cache", "state", "runtime"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(folder)));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("runtime"))).constData(), 0700);
}

// The process must end before the members go, because `dir` deletes its folder and a running
// application could still write there.
OutsideApp::~OutsideApp() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QProcessEnvironment OutsideApp::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the tests' offscreen default: this one shows on X
    env.remove(QString::fromLatin1(kChildVariable));
    env.insert(QStringLiteral("TQ_DATA_DIR"), data);
    // libxkbcommon-x11 hands strndup a buffer without a final NUL, which strict string checks report.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    // Comes last, so a test can replace any of the values set above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) env.insert(it.key(), it.value());
    return env;
}

void OutsideApp::useAgent(const QString& variable, const QString& name, const QByteArray& script) {
    const QString path = dir.filePath(name);
    writeScript(path, script);
    // The full path is stored, so finding the script does not depend on PATH.
    extra.insert(variable, path);
}

QString OutsideApp::openAtStart(const QString& folder) {
    const QString path = dir.filePath(folder);
    QDir().mkpath(path);
    extra.insert(QStringLiteral("TQ_OPEN_PROJECT"), path);
    return path;
}

bool OutsideApp::start(const QString& log) {
    if (!accessibilityBus()) return false;
    QProcessEnvironment env = environment();
    // Qt otherwise turns its accessibility bridge on only when the desktop reports that assistive
    // technology is in use; without the bridge the tree would stay empty. Set after environment(),
    // so `extra` cannot change it.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_process.setProcessEnvironment(env);
    // Error output has to land in the same file, because the check for a failed display connection
    // reads it there.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(dir.filePath(log));
    // Once more if it could not reach the X server: a busy two-core machine has been seen to refuse a
    // connection the server took a moment later.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_process.start(kMirvel, {});
        if (!m_process.waitForStarted()) return false;
        // The wait also ends when the process is gone, so its state is looked at again before this
        // counts as success.
        if (pollUntil([&] { return !mainWindow().isEmpty() || m_process.state() == QProcess::NotRunning; },
                      std::chrono::seconds(20)) &&
            m_process.state() != QProcess::NotRunning)
            return true;
        // Only a process that ended with this message gets a second try. One that still runs
        // without a window, or that ended for another reason, fails at once.
        if (m_process.state() != QProcess::NotRunning || !this->log(log).contains("could not connect to display"))
            return false;
        // Appending keeps the output of the first attempt, which a fresh start would otherwise cut
        // off.
        m_process.setStandardOutputFile(dir.filePath(log), QIODevice::Append);
    }
    return false;
}

QByteArray OutsideApp::log(const QString& name) const {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool OutsideApp::terminate() {
    // An application that has already ended, by a crash for instance, does not count as ended
    // cleanly.
    if (m_process.state() == QProcess::NotRunning) return false;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // Death by the signal itself is a crash exit to QProcess, so the application must catch
    // SIGTERM and leave with code 0. One that outlasts the 10 seconds is left to the destructor.
    return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

// The pattern accepts "Mirvel" and "(3) Mirvel" but not "Mirvel Settings". If several windows
// match, the first line is taken; with none the result is empty.
QString OutsideApp::mainWindow() const {
    // By its exact title: Qt's hidden selection-owner window also carries the name.
    return output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^(\\([0-9]+\\) )?Mirvel$")})
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

QRect OutsideApp::mainWindowRect() const {
    const QString id = mainWindow();
    if (id.isEmpty()) return {};
    const QString shell = output(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                             QStringLiteral("--shell"), id});
    // The tool prints lines such as X=-10 and WIDTH=800. The multiline option lets ^ and $ match
    // at each of them, and the sign allows for a window partly off the screen. A key that is not
    // there reads as 0.
    const auto value = [&](const char* key) {
        const QRegularExpression pattern(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                         QRegularExpression::MultilineOption);
        return pattern.match(shell).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QList<Accessible> OutsideApp::accessibleTree() const {
    QList<Accessible> objects;
    const QString json = output(QStringLiteral("/usr/bin/python3"), {kTree, QStringLiteral("Mirvel")}, 20000);
    // A script that failed or printed no valid JSON gives an empty array here, and so an empty
    // list.
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        const QJsonArray rect = object.value(QLatin1String("rect")).toArray();
        Accessible accessible;
        accessible.role = object.value(QLatin1String("role")).toString();
        accessible.name = object.value(QLatin1String("name")).toString();
        // Missing numbers read as 0, which makes an empty rectangle that boardRect passes over.
        accessible.rect = QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
        for (const QJsonValue& state : object.value(QLatin1String("states")).toArray())
            accessible.states << state.toString();
        accessible.depth = object.value(QLatin1String("depth")).toInt();
        objects << accessible;
    }
    return objects;
}

std::optional<Accessible> OutsideApp::find(const QString& role, const QString& name) const {
    // Reads the whole tree for one answer, so two calls in a row may see different states of the
    // window.
    for (const Accessible& object : accessibleTree())
        if ((role.isEmpty() || object.role == role) && (name.isEmpty() || object.name == name)) return object;
    return std::nullopt;
}

std::optional<Accessible> OutsideApp::waitFor(const QString& role, const QString& name, int seconds) const {
    std::optional<Accessible> found;
    // The assignment inside the condition keeps the object from the last try, so the tree is not
    // read once more; after a timeout `found` is empty.
    pollUntil([&] { return (found = find(role, name)).has_value(); }, std::chrono::seconds(seconds));
    return found;
}

QRect OutsideApp::boardRect() const {
    std::optional<Accessible> best;
    // Widened to 64 bits before multiplying, so large rectangles cannot overflow an int.
    const auto area = [](const QRect& rect) { return qint64(rect.width()) * rect.height(); };
    for (const Accessible& object : accessibleTree()) {
        if (object.role != QLatin1String("filler") || object.rect.isEmpty()) continue;
        // Of two 800 by 600 objects at depths 3 and 5, the one at 5 wins; at equal depth the
        // earlier one stays. Without any candidate the main window's rectangle stands in.
        if (!best || area(object.rect) > area(best->rect) ||
            (area(object.rect) == area(best->rect) && object.depth > best->depth))
            best = object;
    }
    return best ? best->rect : mainWindowRect();
}

QPoint OutsideApp::boardToScreen(const QPointF& board, const QPointF& camera) const {
    const QRect view = boardRect();
    // For a view at (100, 50) of 800 by 600 the centre is (500, 350). With the camera at (10, 20),
    // the board point (30, 50) lies 20 right and 30 down from it, at (520, 380). Dividing by 2.0
    // keeps the half pixel of odd sizes until the final rounding.
    return (QPointF(view.x() + view.width() / 2.0, view.y() + view.height() / 2.0) + (board - camera)).toPoint();
}

bool OutsideApp::xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

bool OutsideApp::click(const QPoint& screen, int count) const {
    // The pointer moves first, and a failed move stops the click from landing elsewhere. Button 1
    // is the left one, and a count of 2 makes a double click.
    return xdotool({QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())}) &&
           xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("1")});
}

bool OutsideApp::type(const QString& text) const {
    // Leaves 20 ms between keystrokes.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

bool OutsideApp::key(const QString& keys) const {
    // Modifiers still held down are released for the stroke, so they do not become part of the
    // shortcut.
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

QString OutsideApp::screenshot(const QString& name) const {
    // MIRVEL_OUTSIDE_SHOTS keeps the pictures in a folder of one's own, to look at after the test.
    const QString kept = qEnvironmentVariable("MIRVEL_OUTSIDE_SHOTS");
    const QString path = kept.isEmpty() ? dir.filePath(name) : QDir(kept).filePath(name);
    // The result is not checked: the path comes back even when no picture was written.
    output(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return path;
}

}  // namespace testsupport
