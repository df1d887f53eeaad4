/*
 * Splits consoles into recipients and skipped ones by asking each for its eligibility once, then
 * words the summary from the two lists.
 */
#include "CobaltineKit/Board/DeliveryPlan.h"

#include <QStringList>

namespace cobaltine {

QString DeliveryPlan::Skip::phrase() const {
    return member.name + QLatin1Char(' ') + reason.reason().value_or(QString());
}

DeliveryPlan DeliveryPlan::of(const QList<FleetMember>& members) {
    DeliveryPlan result;
    if (members.isEmpty()) {
        result.summary = QStringLiteral("Nothing linked yet");
        return result;
    }
    for (const FleetMember& member : members) {
        const SendEligibility eligibility = member.sendEligibility();
        if (eligibility.kind() == SendEligibility::Kind::eligible)
            result.recipients.append(member);
        else
            result.skipped.append({member, eligibility});
    }
    const auto sent = result.recipients.size();
    if (result.skipped.isEmpty()) {
        // A single recipient is named, several are counted. With no skips and a non-empty input
        // there is at least one recipient, so `first()` has an element.
        result.summary =
            QStringLiteral("Sent to ") + (sent == 1 ? result.recipients.first().name : QString::number(sent));
        return result;
    }
    QStringList phrases;
    // At most three reasons are spelled out: 5 skipped members give three phrases and "+2 more".
    for (qsizetype i = 0; i < result.skipped.size() && i < 3; ++i) phrases.append(result.skipped[i].phrase());
    if (result.skipped.size() > 3) phrases.append(QStringLiteral("+%1 more").arg(result.skipped.size() - 3));
    const QString list = phrases.join(QStringLiteral("; "));
    result.summary = sent == 0 ? QStringLiteral("Sent to nobody — ") + list
                               : QStringLiteral("Sent to %1 of %2 — ").arg(sent).arg(members.size()) + list;
    return result;
}

}  // namespace cobaltine
