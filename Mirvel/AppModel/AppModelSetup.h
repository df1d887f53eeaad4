#pragma once

#include "CobaltineKit/Onboarding/PracticeSandbox.h"
#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Pty/PTYSpawning.h"
#include "Mirvel/AppModel/ModelPart.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cobaltine {
class SecretStore;
}  // namespace cobaltine

namespace mirvel {

class ThemeStore;

// What the model is built with besides its store; every field has a default fit for the main window.
struct AppModelSetup {
    std::optional<cobaltine::PracticeSandbox> practice;
    // Starts every console's child; none: the real pseudo-terminal spawner (the practice board's
    // scripted spawner comes in here).
    std::shared_ptr<cobaltine::PTYSpawning> spawner;
    // The look; none: ThemeStore::shared(), taken on first use.
    ThemeStore* theme = nullptr;
    // The environment the model reads (TQ_* switches, the login shell, Claude's settings); none: the
    // process environment.
    std::optional<cobaltine::Environment> environment;
    // The hook helper; none: `helperPath()` found beside the executable.
    std::optional<QString> helperPath;
    // Where Claude account tokens are kept; none: in memory for this run (the shell hands in the keyring).
    std::shared_ptr<cobaltine::SecretStore> secrets;
    // The clock of the account store and the usage book; none: the current time.
    std::function<QDateTime()> clock;
    // A lookup of the login shell's search path already under way for `environment` (the entry starts it before
    // the window exists, AppModel::lookUpSearchPath); none: the model starts its own when asked.
    std::optional<QFuture<QString>> searchPathLookup;
    // The features' model parts, made in this order at the end of the model's construction; none: no parts.
    std::vector<ModelPartFactory> parts;
};

}  // namespace mirvel
