#include "CobaltineKit/Accounts/ClaudeAccountChoice.h"

#include "CobaltineKit/Records/StoreCoder.h"

namespace cobaltine {

QString ClaudeAccountChoice::id() const { return accountId ? formatUuid(*accountId) : QStringLiteral("main"); }

}  // namespace cobaltine
