#pragma once

#include "CobaltineKit/Agents/ClaudeCredentialLookup.h"

#include <QString>

#include <optional>

namespace cobaltine {

// What the user is told when a credential lookup gives no token: the account switch and the settings
// word a failed lookup with it. None for a token. Any thread.
std::optional<QString> problemText(const ClaudeCredentialLookup& lookup);

}  // namespace cobaltine
