#pragma once

#include "CobaltineKit/Onboarding/OnboardingState.h"
#include "CobaltineKit/Onboarding/OnboardingStore.h"
#include "Mirvel/AppModel/PreferenceBinding.h"

#include <QObject>

namespace mirvel {

// Whether board tips are shown, as "onboarding.json" in the data folder holds it: read when made, saved
// whole at each change (a failed save is logged and the switch keeps the new value for this run). The
// "Show tips" switch is bound to it through `binding`; whatever else holds the onboarding state takes its
// place by offering the same binding. Main thread.
class OnboardingTips : public QObject {
    Q_OBJECT
public:
    explicit OnboardingTips(const QString& dataRoot, QObject* parent = nullptr);

    bool tipsEnabled() const { return m_state.tipsEnabled; }
    void setTipsEnabled(bool on);
    PreferenceBinding<bool> binding();

Q_SIGNALS:
    void tipsEnabledChanged(bool on);

private:
    cobaltine::OnboardingStore m_store;
    cobaltine::OnboardingState m_state;
};

}  // namespace mirvel
