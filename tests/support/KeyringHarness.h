#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {

// For tests against a real desktop keyring: each such test runs again in a child process, on a session bus of
// its own (dbus-run-session) where a gnome-keyring-daemon keeps its keyrings in a temporary folder, so the
// user's own keyring is never touched and every test starts from a known keyring. The child and its bus run with
// a private desktop (PrivateDesktop): a keyring the bus starts on demand writes there too.
namespace KeyringHarness {

enum class Bus { own, none };

// Whether this process is such a child; on a bus of its own, it also checks (as expectations of the current
// test) that the bus runs with the private desktop the parent made.
bool inChild();

// Runs the current test again in a child process, on a session bus of its own or on none, and reports the
// child's outcome as this test's. A child that could not even start means no bus can be had here: skipped.
void runInChild(Bus bus);

}  // namespace KeyringHarness

// A gnome-keyring-daemon on the child's session bus, with its keyrings in `home`. Unlocked, it creates the
// login keyring on first start; locked, it starts with that keyring closed and no way to prompt.
class KeyringDaemon {
public:
    enum class Start { unlocked, locked };

    KeyringDaemon(const QString& home, Start start);
    ~KeyringDaemon();

    // Whether the daemon owns the Secret Service name on the bus; false as soon as it has ended.
    bool waitUntilServing();
    // Ends the test: skipped when the daemon could not run here, failed when it ran and never served.
    void skipOrFail();
    void stop();

private:
    QProcess m_process;
};

}  // namespace testsupport
