#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace cobaltine {

// The four one-time board tips. Each is kept in the onboarding state's "tipsShown" by its raw value
// ("focus-esc", "needs-you", "fit-all", "resume") once shown; the first two show as a notice on a card, the
// last two in the floating tip bubble. Any thread.
enum class Tip { focusEsc, needsYou, fitAll, resume };

// In case order.
inline constexpr std::array<Tip, 4> allTips{Tip::focusEsc, Tip::needsYou, Tip::fitAll, Tip::resume};

QString rawValue(Tip tip);
template <>
std::optional<Tip> fromRawValue<Tip>(QStringView raw);

// The tip's one line, e.g. "Press Ctrl+Shift+1 to fit every card on screen."
QString tipText(Tip tip);

}  // namespace cobaltine
