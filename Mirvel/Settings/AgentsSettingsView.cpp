/*
 * Builds a settings pane over a shared preference store. The two mode switches go through bindings
 * made by storedSwitch, while the brain picker is wired by hand: a choice is written to the store,
 * and the store's change signal leads to showBrain, which selects the matching entry. Both write
 * paths compare with the stored value first, so choosing the same value again writes nothing. The
 * tips switch uses the caller's binding instead of the store.
 */
#include "Mirvel/Settings/AgentsSettingsView.h"

#include "CobaltineKit/Agents/BrainAgent.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/BrainAgentPreference.h"
#include "Mirvel/Settings/SettingsToggle.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mirvel {

using namespace cobaltine;

PreferenceBinding<bool> AgentsSettingsView::storedSwitch(std::shared_ptr<UserDefaults> defaults, QString key) {
    // The three closures hold the store weakly, so a binding does not keep it alive. Once it is
    // gone, or if none was given, reading yields false, writing does nothing and observing returns
    // an empty connection.
    std::weak_ptr<UserDefaults> weak = defaults;
    return PreferenceBinding<bool>(
        [weak, key] {
            const auto store = weak.lock();
            return store ? store->get<bool>(key).value_or(false) : false;
        },
        [weak, key](const bool& on) {
            const auto store = weak.lock();
            // An absent key compares unequal to both true and false, so an explicit false is
            // stored even though reading already gave false.
            if (store && store->get<bool>(key) != on) store->set(key, on);
        },
        [weak, key](QObject* context, std::function<void()> changed) {
            const auto store = weak.lock();
            if (!store) return QMetaObject::Connection();
            // With context as the receiver, the connection ends when that object is destroyed. The
            // signal lists the changed keys, hence the filter.
            return QObject::connect(store.get(), &UserDefaults::changed, context,
                                    [key, changed = std::move(changed)](const QStringList& keys) {
                                        if (keys.contains(key)) changed();
                                    });
        });
}

AgentsSettingsView::AgentsSettingsView(QWidget* accountsSection, std::shared_ptr<UserDefaults> defaults,
                                       std::optional<PreferenceBinding<bool>> showTips, QWidget* parent)
    : SettingsForm(parent), m_defaults(std::move(defaults)), m_accountsSection(accountsSection) {
    setObjectName(QStringLiteral("settings-agents"));
    addFramedSection(accountsSection);

    QVBoxLayout* modes = addSection();
    m_bypass = new SettingsToggle(QStringLiteral("Allow bypass permissions for Claude Code"), std::nullopt,
                                  storedSwitch(m_defaults, allowClaudeBypassKey));
    m_bypass->setObjectName(QStringLiteral("allow-claude-bypass"));
    modes->addWidget(m_bypass);
    m_yolo = new SettingsToggle(QStringLiteral("Allow YOLO mode for Codex"), std::nullopt,
                                storedSwitch(m_defaults, allowCodexYoloKey));
    m_yolo->setObjectName(QStringLiteral("allow-codex-yolo"));
    modes->addWidget(m_yolo);
    modes->addWidget(footnote(QStringLiteral(
        "Off by default. When on, the new-console menu offers the mode. Turning it off changes nothing for "
        "consoles already running; the next time one of them starts, it starts without the mode.")));

    QVBoxLayout* orchestration = addSection(QStringLiteral("Orchestration"));
    m_brain = new QComboBox;
    m_brain->setObjectName(QStringLiteral("brain-agent"));
    // Each entry carries the raw value as its data; that value, not the displayed name, is what
    // gets stored and looked up.
    for (BrainAgent agent : allBrainAgents) m_brain->addItem(displayName(agent), rawValue(agent));
    orchestration->addWidget(labelledRow(QStringLiteral("Brain"), m_brain));
    orchestration->addWidget(footnote(QStringLiteral(
        "Used for orchestrator commands, handoff briefs and loop goals that an agent judges. It runs your own "
        "logged-in Claude Code or Codex in the background and counts toward that plan's usage.")));
    // The activated signal comes from a user's choice and not from setCurrentIndex, so what
    // showBrain selects is not written back.
    connect(m_brain, &QComboBox::activated, this, [this](int index) {
        const QString raw = m_brain->itemData(index).toString();
        if (m_defaults && m_defaults->get<QString>(brainAgentKey) != raw) m_defaults->set(brainAgentKey, raw);
    });
    if (m_defaults)
        connect(m_defaults.get(), &UserDefaults::changed, this, [this](const QStringList& keys) {
            if (keys.contains(brainAgentKey)) showBrain();
        });
    // The signal reports later changes only, so the first selection is made here. This also covers
    // a pane without a store.
    showBrain();

    // Here showTips is the optional argument, which hides the method of the same name; without it
    // the whole Help section is left out.
    if (showTips) {
        QVBoxLayout* help = addSection(QStringLiteral("Help"));
        m_tips = new SettingsToggle(QStringLiteral("Show tips"), std::nullopt, *showTips);
        m_tips->setObjectName(QStringLiteral("show-tips"));
        help->addWidget(m_tips);
    }
}

void AgentsSettingsView::showBrain() {
    // With no store or no stored value the picker shows Claude, without writing that default back.
    const QString stored = m_defaults ? m_defaults->get<QString>(brainAgentKey).value_or(rawValue(BrainAgent::claude))
                                      : rawValue(BrainAgent::claude);
    // A value that is no agent's selects nothing (background jobs still use Claude Code).
    m_brain->setCurrentIndex(m_brain->findData(stored));
}

}  // namespace mirvel
