// The one-time start of the application model: hook relay and Claude settings, the hand-over to an instance
// that already serves the data folder, and the login shell's search path.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Agents/ClaudeStatusLineSettings.h"
#include "CobaltineKit/Agents/ShellEnvironment.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Base/StartupTrace.h"
#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Relay/HookStartup.h"
#include "CobaltineKit/Relay/InstanceGuard.h"
#include "CobaltineKit/Store/PrivateDataFolder.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <unistd.h>

namespace mirvel {

using namespace cobaltine;

void AppModel::start() {
    if (m_bootstrapped) return;
    m_bootstrapped = true;

    if (m_practice) {
        m_searchPath = m_practice->binFolder();
        wireBoardCallbacks();
        return;
    }

    // A reader gone from a pipe or socket must give an error, never end the application. Children get
    // every signal back at its default when they start.
    std::signal(SIGPIPE, SIG_IGN);
    PrivateDataFolder::prepare(m_project->store()->root());

    startRelay();
    StartupTrace::step("relay");
    if (m_handingOver) return;

    m_accounts->loadUsage();
    startSearchPathLookup();
    StartupTrace::step("usage loaded");
    wireBoardCallbacks();

    const QString openAtStart = m_environment.value(QStringLiteral("TQ_OPEN_PROJECT"));
    if (!openAtStart.isEmpty()) openProject(openAtStart);
}

void AppModel::startRelay() {
    const QString helper = m_helperPath.value_or(helperPath());
    const std::optional<OwnerStatusLine> owner =
        ClaudeStatusLineSettings::load(ClaudeStatusLineSettings::userSettingsFile(m_environment));
    QPointer<AppModel> self(this);
    HookStartup::StartResult result = HookStartup::start(
        *m_project->store(), helper, owner, [self](const HookMessage& message) { routeHook(self, message); },
        [self](const StatusLineMessage& message) { routeStatusLine(self, message); });

    switch (result.outcome.kind) {
    case HookStartup::Outcome::Kind::running: m_relay = std::move(result.outcome.server); break;
    case HookStartup::Outcome::Kind::failed: {
        const QString reason = result.outcome.failure ? result.outcome.failure->description : QString();
        qCWarning(logRelay) << "Status hooks are off:" << reason;
        setNotice(QStringLiteral("Status hooks are off: ") + reason);
        break;
    }
    case HookStartup::Outcome::Kind::alreadyRunning: handOverToRunningInstance(); return;
    }
    if (result.settingsError) {
        qCWarning(logRelay) << "Couldn't write Claude hook settings:" << *result.settingsError;
        setNotice(QStringLiteral("Couldn't write Claude hook settings: ") + *result.settingsError);
    }
}

void AppModel::handOverToRunningInstance() {
    m_handingOver = true;
    const pid_t own = ::getpid();
    const std::optional<pid_t> owner = HookRelayServer::socketOwnerPid(m_project->store()->socketURL());
    const std::optional<pid_t> other = InstanceGuard::otherInstance(owner, InstanceGuard::runningInstances(), own);
    if (other) m_otherInstance = qint64(*other);
    qCInfo(logApp) << "Another instance serves" << m_project->store()->root() << "- handing over to"
                   << (other ? QString::number(*other) : QStringLiteral("none"));
    // Queued, so whoever called start can still look at the model before the shell acts on it.
    QMetaObject::invokeMethod(this, &AppModel::handOverRequested, Qt::QueuedConnection);
}

// ---- Search path

QFuture<QString> AppModel::lookUpSearchPath(const Environment& environment) {
    StartupTrace::step("search path lookup");
    return QtConcurrent::run([environment] {
        StartupTrace::step("search path probe runs");
        QString found = ShellEnvironment::searchPath(environment);
        StartupTrace::step("search path probe done");
        return found;
    });
}

QFuture<QString> AppModel::startSearchPathLookup() {
    if (!m_searchPathTask) watchSearchPathLookup(lookUpSearchPath(m_environment));
    return *m_searchPathTask;
}

void AppModel::watchSearchPathLookup(QFuture<QString> task) {
    m_searchPathTask = task;
    // The answer reaches the main thread through a watcher that goes with the model, so a lookup that
    // outlives the model answers nobody.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        searchPathFound(watcher->future().result());
    });
    watcher->setFuture(task);
}

void AppModel::resolvedSearchPath(QObject* context, std::function<void(const QString&)> done) {
    if (!done) return;
    if (m_searchPath) {
        done(*m_searchPath);
        return;
    }
    m_searchPathWaiters.emplace_back(QPointer<QObject>(context), std::move(done));
    startSearchPathLookup();
}

void AppModel::searchPathFound(const QString& path) {
    StartupTrace::step("search path found");
    if (!m_searchPath) m_searchPath = path;
    const QString known = *m_searchPath;
    Q_EMIT searchPathResolved();
    // A waiter may add another while it runs; it is served at once since the path is known now.
    auto waiters = std::move(m_searchPathWaiters);
    m_searchPathWaiters.clear();
    for (auto& [context, done] : waiters)
        if (context) done(known);
}

}  // namespace mirvel
