#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace cobaltine {

// What "onboarding.json" holds: whether the welcome wizard was finished (or skipped) and when first,
// whether board tips are on, and which tips were shown. A value the onboarding model keeps on the main
// thread; OnboardingStore reads and writes it, TipBook reads and marks tips in it.
//
// Keys "v", "welcomeDone", "tipsEnabled" and "tipsShown" are required, "doneAt" is optional (absent or
// null: none) and written only when present; "v" is kept as read and never looked at; other keys are
// dropped.
struct OnboardingState {
    qint64 v = 1;
    bool welcomeDone = false;
    std::optional<QDateTime> doneAt;  // when the wizard was first finished
    bool tipsEnabled = true;
    QStringList tipsShown;  // the raw values of the tips shown, in the order they were shown

    // A new user's state: the wizard due, tips on, none shown.
    static OnboardingState fresh();
    // Wizard done and every tip shown, in the order of the tips: for a user who had boards before the file
    // existed, and for a file that can't be read.
    static OnboardingState allDone();

    static JsonResult<OnboardingState> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const OnboardingState&) const = default;
};

}  // namespace cobaltine
