/*
 * Loads the onboarding state once when made and answers from memory afterwards. A change goes to
 * memory first, then to the file, then out as a signal, and binding packs reading, writing and
 * observing into one object for a control.
 */
#include "Mirvel/Settings/OnboardingTips.h"

#include <QPointer>

namespace mirvel {

using namespace cobaltine;

OnboardingTips::OnboardingTips(const QString& dataRoot, QObject* parent) : QObject(parent), m_store(dataRoot) {
    const OnboardingStore::Loaded loaded = m_store.load();
    OnboardingStore::logLoadOutcome(loaded.outcome);
    m_state = loaded.state;
}

void OnboardingTips::setTipsEnabled(bool on) {
    // An unchanged value causes neither a save nor a signal, so a control that writes back what it
    // was just told ends here.
    if (m_state.tipsEnabled == on) return;
    m_state.tipsEnabled = on;
    if (const auto error = m_store.save(m_state)) OnboardingStore::logSaveFailure(*error);
    Q_EMIT tipsEnabledChanged(on);
}

PreferenceBinding<bool> OnboardingTips::binding() {
    // The binding can outlive this object, and QPointer turns null when the object goes. From then
    // on reading gives true, writing does nothing and observing returns an empty connection.
    QPointer<OnboardingTips> self(this);
    return PreferenceBinding<bool>([self] { return self ? self->tipsEnabled() : true; },
                                   [self](const bool& on) {
                                       if (self) self->setTipsEnabled(on);
                                   },
                                   [self](QObject* context, std::function<void()> changed) {
                                       return self ? connect(self.data(), &OnboardingTips::tipsEnabledChanged, context,
                                                             [changed = std::move(changed)](bool) { changed(); })
                                                   : QMetaObject::Connection();
                                   });
}

}  // namespace mirvel
