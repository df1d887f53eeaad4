/*
 * Gives processes started by a test their own home and XDG folders, and finds out whether a
 * session really uses such folders. The table in folders() drives the creation, the environment
 * and the check, so a variable added there reaches all three. sessionBusEnvironment reads what the
 * bus daemon was started with, which the services it starts inherit, and outsideOf lists the
 * variables that lead out of a root.
 */
#include "support/PrivateDesktop.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Each variable's folder below the root.
const QList<std::pair<QString, QString>>& folders() {
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("HOME"), QStringLiteral("home")},
        {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("config")},
        {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("share")},
        {QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("cache")},
        {QStringLiteral("XDG_STATE_HOME"), QStringLiteral("state")},
        {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("runtime")},
    };
    return list;
}

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    // A process can end between the listing and this read; the empty result then makes the caller
    // pass over it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

const QStringList& PrivateDesktop::variables() {
    static const QStringList names = [] {
        QStringList list;
        for (const auto& [name, folder] : folders()) list << name;
        return list;
    }();
    return names;
}

PrivateDesktop::PrivateDesktop() {
    for (const auto& [name, folder] : folders()) QDir().mkpath(m_dir.filePath(folder));
    ::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("runtime"))).constData(), 0700);
}

QProcessEnvironment PrivateDesktop::environment(QProcessEnvironment base) const {
    // Replaces values that `base` already has.
    for (const auto& [name, folder] : folders()) base.insert(name, m_dir.filePath(folder));
    return base;
}

QProcessEnvironment sessionBusEnvironment() {
    QProcessEnvironment found;
    // dbus-run-session starts the daemon and the program it runs as children of one parent, so the
    // daemon wanted is the one that shares ours. If there is none, the result is empty.
    const QString parent = QString::number(::getppid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (comm) state ppid …"
        const qsizetype close = stat.lastIndexOf(')');
        // The name may itself hold parentheses or spaces, so it runs from the first opening one to
        // the last closing one.
        const qsizetype open = stat.indexOf('(');
        if (close < 0 || open < 0 || stat.mid(open + 1, close - open - 1) != "dbus-daemon") continue;
        // In "812 (dbus-daemon) S 790 …" the text from close + 2 starts at the S, so item 1 is the
        // parent, 790.
        if (stat.mid(close + 2).split(' ').value(1) != parent.toLatin1()) continue;
        for (const QByteArray& entry : readProcFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0)
                found.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
        }
        break;
    }
    return found;
}

QStringList outsideOf(const QProcessEnvironment& environment, const QString& root) {
    QStringList outside;
    // The closing slash keeps /tmp/ab from passing as inside /tmp/a; the root itself counts as
    // outside too.
    const QString prefix = QDir(root).canonicalPath() + QLatin1Char('/');
    for (const QString& name : PrivateDesktop::variables()) {
        const QString value = environment.value(name);
        const QString canonical = QDir(value).canonicalPath();
        // An empty value is tested by itself, because QDir takes it as the current folder. A
        // folder that does not exist has no canonical path and is listed as outside; links are
        // resolved before comparing.
        if (value.isEmpty() || !canonical.startsWith(prefix)) outside << name + QLatin1Char('=') + value;
    }
    return outside;
}

}  // namespace testsupport
