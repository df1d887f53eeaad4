#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

namespace cobaltine {
class PTYSpawning;
class TerminalHost;
}  // namespace cobaltine

namespace mirvel {

class ThemeStore;

// What the sign-in sheets need from the rest of the application, handed down by whoever opens them
// (the settings window, the root view): the login shell's search path, terminal hosts in the user's
// terminal look, and the theme's error colour. Every function is called on the main thread; an empty
// one falls back to a plain default.
struct SignInServices {
    // Answers on the main thread, at once or once the login shell's search path is known.
    using SearchPathAnswer = std::function<void(const QString& searchPath)>;
    using SearchPath = std::function<void(SearchPathAnswer answer)>;

    SearchPath searchPath;
    // A new host, registered with the terminal fan-out; the caller owns it and deleting it leaves the fan-out.
    std::function<std::unique_ptr<cobaltine::TerminalHost>()> makeTerminalHost;
    std::function<QColor()> errorColour;
    // The environment sign-in runs start from: this process's own unless given.
    std::function<cobaltine::Environment()> environment;
    std::shared_ptr<cobaltine::PTYSpawning> spawner;  // real pseudo-terminals unless given

    // The application's own: hosts from the theme store, so sign-in terminals have the user's terminal look, follow
    // its changes through the fan-out and leave it when destroyed; the error colour of its chrome palette. The
    // store must outlive the sheets; `searchPath` is the application model's resolved login-shell search path.
    static SignInServices fromTheme(ThemeStore& theme, SearchPath searchPath);

    std::unique_ptr<cobaltine::TerminalHost> terminalHost() const;
    QColor error() const;
    cobaltine::Environment processEnvironment() const;
    std::shared_ptr<cobaltine::PTYSpawning> ptySpawner() const;
};

}  // namespace mirvel
