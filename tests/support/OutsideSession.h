#pragma once

#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace testsupport {

// Tests of the real application from outside: the test runs again in an X session of its own with a private
// session bus (xvfb-run … dbus-run-session), whose HOME and XDG folders are private too and are set before the bus
// starts, so services it starts write nowhere else. There the application is started as a person starts it,
// found through the accessibility tree, clicked and typed into with xdotool.

// Whether this process is the test running inside its session.
bool inOutsideSession();
// Runs the current test again inside its session and reports the outcome as this test's; skips when one of
// `tools` is missing (scripts/setup.sh installs them). Besides programs, "pyatspi" names the Python module the
// accessibility tree is read with.
void runInOutsideSession(const QStringList& tools = {});
// What a test that drives the application needs: xdotool, the accessibility bus and its Python module, and
// ImageMagick's `import` for pictures.
QStringList personTools();

// One object of the application's accessibility tree.
struct Accessible {
    QString role;
    QString name;
    QRect rect;  // on the screen
    QStringList states;
    int depth = 0;
};

// The real application in the session, with its data, home and XDG folders in a temporary folder.
class OutsideApp {
public:
    OutsideApp();
    ~OutsideApp();

    QTemporaryDir dir;
    QString data;
    QString home;
    // Set on top of the session's own environment.
    QMap<QString, QString> extra;

    QProcessEnvironment environment() const;
    // A fake agent program, written into the folder and named by `variable` (TQ_CLAUDE_BIN, TQ_CODEX_BIN).
    void useAgent(const QString& variable, const QString& name, const QByteArray& script);
    // A project folder that the application opens at start (TQ_OPEN_PROJECT); its path.
    QString openAtStart(const QString& folder = QStringLiteral("project"));
    // Starts it with the accessibility bus up; its output (the log included) goes to `log`.
    bool start(const QString& log = QStringLiteral("app.log"));
    QProcess& process() { return m_process; }
    QByteArray log(const QString& name = QStringLiteral("app.log")) const;
    // Ends it with SIGTERM; whether it ended cleanly within the limit.
    bool terminate();

    // The main window (its X id), once it is shown.
    QString mainWindow() const;
    QRect mainWindowRect() const;
    // The application's accessible objects now; `find` the first with that role and name (empty: any).
    QList<Accessible> accessibleTree() const;
    std::optional<Accessible> find(const QString& role, const QString& name) const;
    // Waits until such an object shows.
    std::optional<Accessible> waitFor(const QString& role, const QString& name, int seconds = 15) const;
    // The board on the screen: the innermost of the widest objects the window holds (the board's own view).
    QRect boardRect() const;
    // Where a point of the board lies on the screen while the camera stands at `camera` (its centre) with
    // magnification 1.
    QPoint boardToScreen(const QPointF& board, const QPointF& camera) const;

    // What a person does: pointer and keys through the X test extension.
    static bool xdotool(const QStringList& arguments);
    bool click(const QPoint& screen, int count = 1) const;
    bool type(const QString& text) const;
    bool key(const QString& keys) const;
    // The whole screen, as a PNG in the test's folder (or in $MIRVEL_OUTSIDE_SHOTS); the path.
    QString screenshot(const QString& name) const;

private:
    QProcess m_process;
};

}  // namespace testsupport
