#include "Mirvel/AppModel/BrainAgentPreference.h"
#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "CobaltineKit/Prefs/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using cobaltine::AgentKind;
using cobaltine::DefaultsValue;
using cobaltine::UserDefaults;

TEST(BrainAgentPreference, OnlyExactlyCodexChoosesCodex) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        AgentKind agent;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, AgentKind::claude},
        {"codex", QStringLiteral("codex"), AgentKind::codex},
        {"Codex, in another case", QStringLiteral("Codex"), AgentKind::claude},
        {"codex with a trailing space", QStringLiteral("codex "), AgentKind::claude},
        {"claude", QStringLiteral("claude"), AgentKind::claude},
        {"a shell is no background agent", QStringLiteral("zsh"), AgentKind::claude},
        {"empty", QString(), AgentKind::claude},
        {"a Boolean", true, AgentKind::claude},
        {"a number", 1.0, AgentKind::claude},
    };
    for (const Case& c : cases) {
        auto defaults = UserDefaults::open(QString());
        if (c.stored) defaults->set(mirvel::brainAgentKey, *c.stored);
        EXPECT_EQ(mirvel::brainAgentPreference(*defaults), c.agent) << c.name;
    }
}

TEST(BrainAgentPreference, ReadsTheProcessStoreAtEachCall) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("TQ_DATA_DIR", data.path().toUtf8());
    const auto store = cobaltine::PreferencesStorage::userDefaults();
    qunsetenv("TQ_DATA_DIR");
    // Never write into a real preferences file: the store must be the isolated one made above.
    ASSERT_EQ(store->filePath(), UserDefaults::normalisedPath(data.filePath("preferences.isolated.json")));

    EXPECT_EQ(mirvel::brainAgentPreference(), AgentKind::claude);
    store->set(mirvel::brainAgentKey, QStringLiteral("codex"));
    EXPECT_EQ(mirvel::brainAgentPreference(), AgentKind::codex);
    store->set(mirvel::brainAgentKey, QStringLiteral("Codex"));
    EXPECT_EQ(mirvel::brainAgentPreference(), AgentKind::claude);
    EXPECT_TRUE(store->synchronize());
}
