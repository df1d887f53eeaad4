#pragma once

#include "CobaltineKit/Console/ConsoleEnvironment.h"

#include <QString>

namespace mirvel {

// The throw-away folder a practice board runs in: its data folder lies inside `root`, its consoles find
// their programs in `root`/bin and get `consoleEnvironment`. Made by the onboarding layer; a plain value.
struct PracticeSandbox {
    QString root;
    cobaltine::ConsoleEnvironment consoleEnvironment;

    QString binFolder() const;
    // Whether `path` is `root` or lies inside it, compared folder by folder on the cleaned absolute paths
    // ("/tmp/a" does not contain "/tmp/ab").
    bool contains(const QString& path) const;
};

}  // namespace mirvel
