/*
 * Maps the stored preference text to an agent kind; the no-argument form only supplies the
 * process's store.
 */
#include "Mirvel/AppModel/BrainAgentPreference.h"

#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "CobaltineKit/Prefs/UserDefaults.h"

namespace mirvel {

cobaltine::AgentKind brainAgentPreference() {
    return brainAgentPreference(*cobaltine::PreferencesStorage::userDefaults());
}

cobaltine::AgentKind brainAgentPreference(const cobaltine::UserDefaults& defaults) {
    const auto stored = defaults.get<QString>(brainAgentKey);
    // The match is exact, so "Codex" with a capital gives Claude.
    return stored == QLatin1String("codex") ? cobaltine::AgentKind::codex : cobaltine::AgentKind::claude;
}

}  // namespace mirvel
