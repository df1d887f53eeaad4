#pragma once

#include "Mirvel/AppModel/PreferenceBinding.h"
#include "Mirvel/Settings/SettingsForm.h"

#include <memory>
#include <optional>

class QComboBox;

namespace cobaltine {
class UserDefaults;
}

namespace mirvel {

class SettingsToggle;

// The Agents pane of the settings window: the Claude accounts (built by the shell from the accounts feature
// and handed in), whether the unrestricted modes of Claude Code and Codex may be offered, which agent runs
// background jobs, and whether board tips show. The three agent options are stored in `defaults` (the
// preferences' store) at each change; "Show tips" reads and writes through `showTips`. Main thread.
class AgentsSettingsView : public SettingsForm {
    Q_OBJECT
public:
    static inline const QString allowClaudeBypassKey = QStringLiteral("allowClaudeBypass");
    static inline const QString allowCodexYoloKey = QStringLiteral("allowCodexYolo");

    AgentsSettingsView(QWidget* accountsSection, std::shared_ptr<cobaltine::UserDefaults> defaults,
                       std::optional<PreferenceBinding<bool>> showTips, QWidget* parent = nullptr);

    QWidget* accountsSection() const { return m_accountsSection; }
    SettingsToggle* claudeBypass() const { return m_bypass; }
    SettingsToggle* codexYolo() const { return m_yolo; }
    QComboBox* brainPicker() const { return m_brain; }
    // Null without a source of the tips setting.
    SettingsToggle* showTips() const { return m_tips; }

    // A switch's binding to a Bool stored in `defaults` (false when absent or not a Bool).
    static PreferenceBinding<bool> storedSwitch(std::shared_ptr<cobaltine::UserDefaults> defaults, QString key);

private:
    void showBrain();

    std::shared_ptr<cobaltine::UserDefaults> m_defaults;
    QWidget* m_accountsSection;
    SettingsToggle* m_bypass;
    SettingsToggle* m_yolo;
    QComboBox* m_brain;
    SettingsToggle* m_tips = nullptr;
};

}  // namespace mirvel
