#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {
class PTYHandle;
class PTYSpawning;
class TerminalHost;
}  // namespace cobaltine

namespace mirvel {

// One run of an agent's own sign-in command, or of Claude Code's token command, in a pseudo-terminal
// shown in a terminal host that the session owns: its screen and scrollback go with the session. Lives on
// the main thread; output reaches the host and then the observer on the read thread, the exit comes back
// to the main thread. Starts at most once.
class SignInSession : public QObject {
    Q_OBJECT
public:
    // Called on the pseudo-terminal's read thread with each chunk, after the terminal got it.
    using OutputObserver = std::function<void(QByteArrayView chunk)>;
    static constexpr cobaltine::PTYSize initialSize{88, 22};

    SignInSession(std::unique_ptr<cobaltine::TerminalHost> host, cobaltine::Environment environment,
                  std::shared_ptr<cobaltine::PTYSpawning> spawner, QObject* parent = nullptr);
    ~SignInSession() override;

    cobaltine::TerminalHost* host() const { return m_host.get(); }
    const std::optional<int>& exitCode() const { return m_exitCode; }
    const std::optional<QString>& failure() const { return m_failure; }
    // The running child, until it has ended or been stopped.
    const std::shared_ptr<cobaltine::PTYHandle>& pty() const { return m_pty; }

    // Called on the main thread once the child has ended (not after the session is gone).
    std::function<void()> onExited;

    // Runs the agent's sign-in (or `arguments` in its place) unless a child runs or has run already.
    void start(cobaltine::AgentKind agent, const QString& searchPath,
               const std::optional<QStringList>& arguments = std::nullopt, OutputObserver observer = {});
    // Hang-up now, terminate after 2 s, kill after 5 s; the session lets go of the child at once.
    void stop();
    // Stops the child and destroys the terminal host at once, with its view, screen and scrollback, which
    // may hold a token; host() is null afterwards. For a sheet that closes.
    void discardTerminal();

    // "<name> was not found on your PATH.", "Couldn't start <name>: <error>".
    static QString notFoundText(cobaltine::AgentKind agent);
    static QString startFailureText(cobaltine::AgentKind agent, const QString& error);

Q_SIGNALS:
    void exitCodeChanged();
    void failureChanged();

private:
    struct Link;

    void exited(int code);
    void setFailure(const QString& text);

    std::unique_ptr<cobaltine::TerminalHost> m_host;
    cobaltine::Environment m_environment;
    std::shared_ptr<cobaltine::PTYSpawning> m_spawner;
    std::shared_ptr<Link> m_link;  // shared with the read thread
    std::optional<int> m_exitCode;
    std::optional<QString> m_failure;
    std::shared_ptr<cobaltine::PTYHandle> m_pty;
};

}  // namespace mirvel
