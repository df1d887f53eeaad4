/*
 * Works out a PATH by running a login shell as a child process and reading what it prints.
 * searchPath picks the shell, loginPath spawns it with the arguments from probeArguments, collects
 * its output through a pipe until the end marker, end of file or the deadline, and parseMarkedPath
 * cuts the value out. If that yields nothing, fallbackPath builds a list from fixed folders and
 * the inherited PATH. The calls block the calling thread, and loginPath collects its child before
 * it returns.
 */
#include "CobaltineKit/Agents/ShellEnvironment.h"

#include "CobaltineKit/Pty/SpawnSetup.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace cobaltine {

const QStringList ShellEnvironment::fallbackDirectories = {
    QStringLiteral("~/.local/bin"),   QStringLiteral("/home/linuxbrew/.linuxbrew/bin"),
    QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
    QStringLiteral("/bin"),           QStringLiteral("/usr/sbin"),
    QStringLiteral("/sbin"),
};
const QString ShellEnvironment::startMarker = QStringLiteral("__TQ_PATH__");
const QString ShellEnvironment::endMarker = QStringLiteral("__TQ_END__");

namespace {

// The account's passwd entry field, or empty.
QString passwdField(bool shell) {
    // The strings in `entry` point into this buffer, so the chosen field is copied into a QString
    // before returning.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    const char* field = shell ? found->pw_shell : found->pw_dir;
    return field != nullptr ? QString::fromLocal8Bit(field) : QString();
}

// Waits for a child without blocking for more than `grace`; true when it was collected.
bool collectWithin(pid_t pid, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        // An error other than EINTR means there is no such child left to wait for, which counts as
        // collected.
        if (result == pid || (result < 0 && errno != EINTR)) return true;
        // Checked after waitpid, so even a grace of zero gets one try.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace

QString ShellEnvironment::userShell(const Environment& environment) {
    const QString shell = environment.value(QStringLiteral("SHELL"));
    if (!shell.isEmpty()) return shell;
    const QString account = passwdField(true);
    return account.isEmpty() ? QStringLiteral("/bin/bash") : account;
}

QString ShellEnvironment::loginShell(const Environment& environment) {
    const QString shell = userShell(environment);
    const QString name = QFileInfo(shell).fileName();
    // The full path is kept, so "/opt/bin/zsh" stays as it is while "/usr/bin/fish" gives
    // "/bin/bash".
    if (name == QLatin1String("bash") || name == QLatin1String("zsh")) return shell;
    return QStringLiteral("/bin/bash");
}

QStringList ShellEnvironment::probeArguments() {
    // PATH is passed as an argument to printf, not inside the format, so a percent sign in it is
    // printed unchanged. The markers set the value apart from whatever the login files print.
    return {
        QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
        QStringLiteral("printf '") + startMarker + QStringLiteral("%s") + endMarker + QStringLiteral("' \"$PATH\"")};
}

std::optional<QString> ShellEnvironment::loginPath(const QString& shell, const Environment& environment,
                                                   double timeout) {
    int pipeFds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray
    // copy of the write end would hold back the end of file.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    // The read must not block after poll has reported the pipe ready, or the deadline would not
    // hold.
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);

    // `items` and `entries` own the bytes that argv and envp point into, so they must stay alive
    // and unchanged until the spawn is done.
    std::vector<QByteArray> items{QFile::encodeName(shell)};
    for (const QString& argument : probeArguments()) items.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& item : items) argv.push_back(item.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> entries;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    std::vector<char*> envp;
    for (QByteArray& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Its own session: an interactive shell must not take over the terminal the application runs in, and
    // the whole group can be ended.
    SpawnSetup setup(SpawnSetup::Detach::newSession);
    setup.open(0, "/dev/null", O_RDONLY);
    setup.duplicate(pipeFds[1], 1);
    setup.open(2, "/dev/null", O_WRONLY);
    setup.closeFrom(3);
    pid_t pid = -1;
    // The parent closes its write end right afterwards, whether the spawn worked or not; while it
    // is open, read could never report end of file.
    const int spawned = setup.spawn(pid, items.front().constData(), argv.data(), envp.data());
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }

    const QByteArray end = endMarker.toUtf8();
    // A timeout of zero or less puts the deadline at now, so nothing is read and the result is
    // none.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(timeout > 0 ? timeout : 0));
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= decltype(remaining)::zero()) break;
        // Rounding up turns a remaining 0.4 ms into 1 ms; rounding down would make poll return at
        // once and the loop spin.
        const auto waitMs = std::min<long long>(1000, std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, int(waitMs));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (count == 0) break;
        output.append(buffer, count);
        // The whole output is searched, so a marker split over two reads is found. Stopping here
        // also avoids waiting for a background process that keeps the pipe open.
        if (output.contains(end)) break;
    }

    // A shell that is done exits by itself in a moment; one that hangs is ended with all it started.
    // An interactive shell ignores SIGTERM, hence the kill after a short grace. Always collected.
    if (!collectWithin(pid, 50ms)) {
        ::kill(-pid, SIGTERM);
        // The new session makes the child the leader of its own process group, so the negative pid
        // also reaches the processes it started that stayed in that group.
        if (!collectWithin(pid, 100ms)) {
            ::kill(-pid, SIGKILL);
            // This wait has no time limit because SIGKILL cannot be caught or ignored; skipping it
            // would leave a zombie.
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }
    ::close(pipeFds[0]);
    return parseMarkedPath(QString::fromUtf8(output));
}

std::optional<QString> ShellEnvironment::parseMarkedPath(const QString& output) {
    // The last start marker counts, so an earlier one printed by a login file does no harm.
    // "hi__TQ_PATH__/usr/bin:/bin__TQ_END__" gives "/usr/bin:/bin".
    const qsizetype start = output.lastIndexOf(startMarker);
    if (start < 0) return std::nullopt;
    const qsizetype from = start + startMarker.size();
    const qsizetype end = output.indexOf(endMarker, from);
    if (end < 0) return std::nullopt;
    const QString path = output.mid(from, end - from);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QString ShellEnvironment::fallbackPath(const Environment& environment) {
    QString home = environment.value(QStringLiteral("HOME"));
    // The account's folder is looked up only when HOME is absent.
    if (!environment.contains(QStringLiteral("HOME"))) home = passwdField(false);
    QStringList parts;
    // `folder` is a copy, so the replacement leaves the static list unchanged.
    for (QString folder : fallbackDirectories) parts << folder.replace(QLatin1Char('~'), home);
    // An empty entry would mean the current folder to a shell, so an empty PATH adds nothing.
    const QString inherited = environment.value(QStringLiteral("PATH"));
    if (!inherited.isEmpty()) parts << inherited;
    return parts.join(QLatin1Char(':'));
}

QString ShellEnvironment::searchPath(const Environment& environment, const std::optional<QString>& shell) {
    // A shell given by the caller is used as it is, without the check for bash or zsh.
    const QString probed = shell.value_or(loginShell(environment));
    if (const std::optional<QString> path = loginPath(probed, environment, defaultTimeout)) return *path;
    return fallbackPath(environment);
}

}  // namespace cobaltine
