#pragma once

#include "CobaltineKit/Orchestrator/ResolvedAction.h"

#include <QString>

namespace cobaltine {

// An accepted board action ready to show and run: one line for the orchestrator's log and the
// confirmation, and whether the user must say yes first. Made by the action validator on any thread;
// kept by a pending confirmation and run by the application model on the main thread.
struct ValidatedAction {
    ResolvedAction action;
    bool needsConfirm = false;
    QString summary;

    friend bool operator==(const ValidatedAction&, const ValidatedAction&) = default;
};

}  // namespace cobaltine
