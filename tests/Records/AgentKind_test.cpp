/*
 * Pins the exact texts that agent kinds, permission modes and console states are stored under, by
 * converting them to text and back and by trying near misses.
 */
#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleState.h"

#include <gtest/gtest.h>

#include <utility>

using namespace cobaltine;

TEST(AgentKind, RawValuesDisplayNamesAndOrder) {
    // The loop below uses the same index for both lists, so a new kind needs a row at the matching
    // place in `expected`.
    EXPECT_EQ(allAgentKinds.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"claude", "Claude Code"}, {"codex", "Codex"}, {"zsh", "Terminal"}};
    for (std::size_t i = 0; i < allAgentKinds.size(); ++i) {
        EXPECT_EQ(rawValue(allAgentKinds[i]), expected[i].first);
        EXPECT_EQ(displayName(allAgentKinds[i]), expected[i].second);
        EXPECT_EQ(fromRawValue<AgentKind>(QString::fromUtf8(expected[i].first)), allAgentKinds[i]);
    }
    // Matching allows no other case, no surrounding space and no empty text.
    for (const char* other : {"Claude", "CODEX", " zsh", "bash", ""})
        EXPECT_FALSE(fromRawValue<AgentKind>(QString::fromUtf8(other)).has_value()) << other;
}

TEST(AgentKind, PermissionModesAndConsoleStatesMatchRawValuesExactly) {
    QStringList modes;
    for (PermissionMode mode : allPermissionModes) {
        modes << rawValue(mode);
        EXPECT_EQ(fromRawValue<PermissionMode>(rawValue(mode)), mode);
    }
    // Compares the whole list, so adding, renaming or reordering a mode fails here.
    EXPECT_EQ(modes, (QStringList{"default", "acceptEdits", "plan", "auto", "bypassPermissions"}));
    EXPECT_FALSE(fromRawValue<PermissionMode>(u"Default").has_value());
    EXPECT_FALSE(fromRawValue<PermissionMode>(u"acceptedits").has_value());

    // Starts from the text, so a state that is missing or spelled differently is noticed.
    for (const char* state : {"ready", "working", "needsYou", "error", "exited"})
        EXPECT_EQ(rawValue(fromRawValue<ConsoleState>(QString::fromUtf8(state)).value()), state);
    EXPECT_FALSE(fromRawValue<ConsoleState>(u"needsyou").has_value());
}
