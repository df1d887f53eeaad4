#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"

#include <optional>

namespace cobaltine {

// Finds the search path the user's login shell sets up, by running it once and reading back the PATH
// it prints between two markers; falls back to a built-in list.
class ShellEnvironment {
public:
    static const QStringList fallbackDirectories;
    static const QString startMarker;
    static const QString endMarker;
    static constexpr double defaultTimeout = 5.0;

    // The user's shell: SHELL when set and not empty, else the account's shell, else /bin/bash.
    static QString userShell(const Environment& environment);
    // The shell the probe runs: the user's shell when it is bash or zsh, else /bin/bash.
    static QString loginShell(const Environment& environment);
    // The probe's four arguments.
    static QStringList probeArguments();
    // Runs the probe with `environment` exactly as given: the caller has already cleaned it
    // (AgentLauncher::cleanEnvironment), so nothing of an enclosing agent session reaches the login files.
    // Nothing when the shell cannot start, prints no complete marked path, or runs out of time.
    static std::optional<QString> loginPath(const QString& shell, const Environment& environment, double timeout);
    static std::optional<QString> parseMarkedPath(const QString& output);
    static QString fallbackPath(const Environment& environment);
    // The probe's result (5 s limit), else the fallback; `environment` is cleaned as for loginPath. Blocks; never fails.
    static QString searchPath(const Environment& environment, const std::optional<QString>& shell = std::nullopt);
};

}  // namespace cobaltine
