/*
 * Gives a verdict's kind as text, "met", "notMet" or "failed"; a value outside the enum gives a
 * null string.
 */
#include "CobaltineKit/Loops/GoalVerdict.h"

namespace cobaltine {

QString rawValue(GoalVerdict::Kind kind) {
    switch (kind) {
    case GoalVerdict::Kind::met: return QStringLiteral("met");
    case GoalVerdict::Kind::notMet: return QStringLiteral("notMet");
    case GoalVerdict::Kind::failed: return QStringLiteral("failed");
    }
    return {};
}

}  // namespace cobaltine
