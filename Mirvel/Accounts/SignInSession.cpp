/*
 * Runs one command in a pseudo-terminal and passes its output to the host and observer. Two
 * threads meet here: the read thread delivers chunks through the shared Link under its lock, while
 * the exit is posted to the main thread, where the rest of the state lives. A run ends in an exit
 * code or a failure, each announced by its signal. Teardown first cuts the Link, then stops the
 * child, then destroys the host.
 */
#include "Mirvel/Accounts/SignInSession.h"

#include "CobaltineKit/Agents/AgentCheck.h"
#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

namespace mirvel {

using cobaltine::AgentKind;

// What the read thread reaches: the host and the observer under the lock, cleared before the session
// goes; the session itself only on the main thread.
struct SignInSession::Link {
    // Guards host and observer. The session pointer is set before any child exists and read only
    // in the posted exit call.
    std::mutex lock;
    cobaltine::TerminalHost* host = nullptr;
    OutputObserver observer;
    QPointer<SignInSession> session;
};

SignInSession::SignInSession(std::unique_ptr<cobaltine::TerminalHost> host, cobaltine::Environment environment,
                             std::shared_ptr<cobaltine::PTYSpawning> spawner, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_environment(std::move(environment)), m_spawner(std::move(spawner)),
      m_link(std::make_shared<Link>()) {
    m_link->host = m_host.get();
    m_link->session = this;
    // The host belongs to the session, so these never outlive it.
    m_host->onInput = [this](const QByteArray& bytes) {
        // Input is dropped when no child runs, that is before the start and after the end.
        if (m_pty) m_pty->write(bytes);
    };
    m_host->onResize = [this](cobaltine::PTYSize size) {
        if (m_pty) m_pty->resize(size);
    };
}

SignInSession::~SignInSession() { discardTerminal(); }

void SignInSession::discardTerminal() {
    {
        // Taking the lock waits for a chunk in progress; later chunks find null pointers, which is
        // what makes destroying the host below possible while the read thread still runs.
        std::lock_guard guard(m_link->lock);
        m_link->host = nullptr;
        m_link->observer = nullptr;
    }
    stop();
    if (!m_host) return;
    m_host->onInput = nullptr;
    m_host->onResize = nullptr;
    m_host.reset();
}

QString SignInSession::notFoundText(AgentKind agent) {
    return cobaltine::displayName(agent) + QStringLiteral(" was not found on your PATH.");
}

QString SignInSession::startFailureText(AgentKind agent, const QString& error) {
    return QStringLiteral("Couldn't start ") + cobaltine::displayName(agent) + QStringLiteral(": ") + error;
}

void SignInSession::start(AgentKind agent, const QString& searchPath, const std::optional<QStringList>& arguments,
                          OutputObserver observer) {
    // Does nothing while a child runs, after an exit code or failure was recorded, or once the
    // host was discarded. A command that wasn't found counts as a failure too.
    if (m_pty || m_exitCode || m_failure || !m_host) return;
    const std::optional<cobaltine::LaunchSpec> launch =
        cobaltine::AgentCheck::signInCommand(agent, searchPath, m_environment, arguments);
    if (!launch) return setFailure(notFoundText(agent));
    {
        std::lock_guard guard(m_link->lock);
        // Set before the spawn, so that the first chunk already finds its observer.
        m_link->observer = std::move(observer);
    }
    // The callbacks hold the Link rather than the session, so they stay valid if the child
    // outlives it.
    const std::shared_ptr<Link> link = m_link;
    auto onOutput = [link](QByteArrayView chunk) {
        std::lock_guard guard(link->lock);
        if (link->host) link->host->feed(chunk);
        if (link->observer) link->observer(chunk);
    };
    auto onExit = [link](int code) {
        // Posted to the application object, which doesn't depend on the session; the guarded
        // pointer is checked only on arrival. Being queued, the call also can't run before start()
        // has stored m_pty, even if the child ends at once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [link, code] {
                if (SignInSession* session = link->session) session->exited(code);
            },
            Qt::QueuedConnection);
    };
    try {
        m_pty = m_spawner->spawn(*launch, initialSize, std::move(onOutput), std::move(onExit));
    } catch (const cobaltine::PTYError& error) {
        return setFailure(startFailureText(agent, qt_error_string(error.errorNumber())));
    }
    m_host->attachBackpressure(m_pty);
}

void SignInSession::stop() {
    if (!m_pty) return;
    m_pty->terminate();
    m_pty.reset();
}

void SignInSession::exited(int code) {
    // The handle and exit code are updated before the signal, so listeners that read them see the
    // finished state. After stop() the handle is already empty, but the exit code is still
    // recorded when it arrives.
    m_pty.reset();
    m_exitCode = code;
    Q_EMIT exitCodeChanged();
    if (onExited) onExited();
}

void SignInSession::setFailure(const QString& text) {
    m_failure = text;
    Q_EMIT failureChanged();
}

}  // namespace mirvel
