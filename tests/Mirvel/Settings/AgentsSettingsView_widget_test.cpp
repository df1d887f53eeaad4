/*
 * Exercises the agents settings pane against real files in a temporary directory. The pane works
 * with two stores: the preferences hold the two agent modes and the chosen brain, while the tips
 * switch goes through a binding to the onboarding state. The tests drive both directions, clicking
 * a control and reading the store, then writing the store and reading the control. They also check
 * that showing the pane writes nothing.
 */
#include "Mirvel/Settings/AgentsSettingsView.h"

#include "CobaltineKit/Onboarding/OnboardingStore.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/BrainAgentPreference.h"
#include "Mirvel/Settings/OnboardingTips.h"
#include "Mirvel/Settings/SettingsToggle.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>

using namespace cobaltine;
using namespace mirvel;

namespace {

class AgentsPaneTest : public ::testing::Test {
protected:
    // Declared first because the preferences and the tips take their paths from it. Members are
    // destroyed in reverse order, so the directory outlives both.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    OnboardingTips tips{dir.path()};

    std::unique_ptr<AgentsSettingsView> makePane() {
        return std::make_unique<AgentsSettingsView>(new QLabel(QStringLiteral("accounts")), defaults, tips.binding());
    }
    // Loads through a separate store, so the answer is what was saved to disk and not what the
    // tips hold in memory. It is nullopt unless a state was really read, as before the first save.
    std::optional<bool> tipsInFile() const {
        const OnboardingStore::Loaded loaded = OnboardingStore(dir.path()).load();
        if (loaded.outcome != OnboardingStore::LoadOutcome::read) return std::nullopt;
        return loaded.state.tipsEnabled;
    }
};

}  // namespace

TEST_F(AgentsPaneTest, AFreshInstallationShowsBothModesOffClaudeAsBrainAndTipsOn) {
    const auto pane = makePane();
    EXPECT_FALSE(pane->claudeBypass()->isOn());
    EXPECT_FALSE(pane->codexYolo()->isOn());
    EXPECT_EQ(pane->brainPicker()->currentText(), QStringLiteral("Claude Code"));
    EXPECT_EQ(pane->brainPicker()->count(), 2);
    EXPECT_EQ(pane->brainPicker()->itemText(1), QStringLiteral("Codex"));
    ASSERT_NE(pane->showTips(), nullptr);
    EXPECT_TRUE(pane->showTips()->isOn());
    EXPECT_TRUE(defaults->dictionaryRepresentation().isEmpty()) << "showing the pane writes nothing";
    EXPECT_EQ(tipsInFile(), std::nullopt);
    EXPECT_EQ(pane->claudeBypass()->switchButton()->accessibleName(),
              QStringLiteral("Allow bypass permissions for Claude Code"));
}

TEST_F(AgentsPaneTest, TheSwitchesAndThePickerStoreTheirKeysAtOnce) {
    const auto pane = makePane();
    struct Case {
        const char* name;
        SettingsToggle* row;
        QString key;
    };
    const Case cases[] = {{"bypass", pane->claudeBypass(), AgentsSettingsView::allowClaudeBypassKey},
                          {"yolo", pane->codexYolo(), AgentsSettingsView::allowCodexYoloKey}};
    for (const Case& c : cases) {
        // The first click stores true and the second an explicit false; the key is not removed,
        // since get would then give no value.
        c.row->switchButton()->click();
        EXPECT_EQ(defaults->get<bool>(c.key), true) << c.name;
        c.row->switchButton()->click();
        EXPECT_EQ(defaults->get<bool>(c.key), false) << c.name;
        defaults->set(c.key, true);
        EXPECT_TRUE(c.row->isOn()) << c.name << ": follows a write made elsewhere";
    }

    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the
    // signal is emitted by hand. Index 1 is Codex.
    pane->brainPicker()->activated(1);
    EXPECT_EQ(defaults->get<QString>(brainAgentKey), QStringLiteral("codex"));
    EXPECT_EQ(brainAgentPreference(*defaults), AgentKind::codex);
    // An unknown name is read in two ways: the picker shows no selection, while
    // brainAgentPreference falls back to Claude.
    defaults->set(brainAgentKey, QStringLiteral("gemini"));
    EXPECT_EQ(pane->brainPicker()->currentIndex(), -1) << "a stored value that is no agent selects nothing";
    EXPECT_EQ(brainAgentPreference(*defaults), AgentKind::claude);
}

TEST_F(AgentsPaneTest, ShowTipsIsTheOnboardingStateBothWays) {
    const auto pane = makePane();
    pane->showTips()->switchButton()->click();
    EXPECT_FALSE(tips.tipsEnabled());
    EXPECT_EQ(tipsInFile(), false) << "saved in onboarding.json";
    tips.setTipsEnabled(true);  // as a reset of the tips does
    EXPECT_TRUE(pane->showTips()->isOn());
    EXPECT_EQ(tipsInFile(), true);

    // A second instance on the same directory starts from the saved state.
    OnboardingTips again(dir.path());
    EXPECT_TRUE(again.tipsEnabled());
    // Without a binding the pane has no tips row, so callers must expect a null showTips().
    const AgentsSettingsView withoutTips(new QLabel, defaults, std::nullopt);
    EXPECT_EQ(withoutTips.showTips(), nullptr);
}
