/*
 * Gives each tip its stored key and its display text, and turns a stored key back into a tip by
 * matching it against allTips.
 */
#include "CobaltineKit/Onboarding/Tip.h"

namespace cobaltine {

// TipBook looks these strings up in tipsShown, so changing one makes a tip that was already shown
// count as unseen.
QString rawValue(Tip tip) {
    switch (tip) {
    case Tip::focusEsc: return QStringLiteral("focus-esc");
    case Tip::needsYou: return QStringLiteral("needs-you");
    case Tip::fitAll: return QStringLiteral("fit-all");
    case Tip::resume: return QStringLiteral("resume");
    }
    return {};
}

template <>
std::optional<Tip> fromRawValue<Tip>(QStringView raw) {
    return matchRawValue(allTips, raw);
}

QString tipText(Tip tip) {
    switch (tip) {
    case Tip::focusEsc:
        return QStringLiteral("Click a console to type in it. Esc goes to the agent; click empty board to step out.");
    case Tip::needsYou: return QStringLiteral("NEEDS YOU: this console is waiting for your answer.");
    // The shortcut of Fit All in the application's table of shortcuts.
    case Tip::fitAll: return QStringLiteral("Press Ctrl+Shift+1 to fit every card on screen.");
    case Tip::resume: return QStringLiteral("Yes picks up each conversation where it stopped.");
    }
    return {};
}

}  // namespace cobaltine
