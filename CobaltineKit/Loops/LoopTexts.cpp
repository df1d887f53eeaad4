/*
 * Turns loop data into the sentences a person reads about it. summaryLine joins the results of
 * three helpers, for trigger, target and stop rule, while the run, rate and goal shell lines are
 * each put together in their own function. Team and console names are looked up in the collections
 * the caller passes, so a text is only as current as those. No function here changes a loop or
 * remembers anything between calls.
 */
#include "CobaltineKit/Loops/LoopTexts.h"

#include "CobaltineKit/Agents/ShellEnvironment.h"
#include "CobaltineKit/Base/CountPhrase.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace cobaltine::LoopTexts {

// This constant and the next are set up during static initialization, whose order between source
// files is not fixed, so another file's static initializer must not read them.
const QString caseHelp = QStringLiteral(
    "Matching ignores case: “FAILED” also matches “0 failed”, and a word of the instruction matches when an agent "
    "repeats it.");
const QString guardHelp = QStringLiteral(
    "Output in the minute after any prompt into a console is not matched, so a loop never answers its own "
    "instruction; a real match in that minute is missed too.");

namespace {

QString runs(qint64 n) { return countPhrase(n, QStringLiteral("run"), QStringLiteral("runs")); }

QString consoles(qsizetype n) { return countPhrase(n, QStringLiteral("console"), QStringLiteral("consoles")); }

QString triggerPart(const LoopTrigger& trigger) {
    switch (trigger.kind) {
    case LoopTrigger::Kind::schedule:
        // Whole hours are shortened: 120 gives "Every 2 h", while 90 is not a multiple of 60 and
        // stays "Every 90 min".
        if (trigger.minutes % 60 == 0) return QStringLiteral("Every %1 h").arg(trigger.minutes / 60);
        return QStringLiteral("Every %1 min").arg(trigger.minutes);
    case LoopTrigger::Kind::agentFinished: return QStringLiteral("When an agent finishes");
    case LoopTrigger::Kind::outputContains: return QStringLiteral("When output mentions “") + trigger.text + u'”';
    }
    // The switch has no default, which lets the compiler warn when a new kind is left out; this
    // return serves only a value outside the listed kinds.
    return {};
}

QString targetPart(const LoopTarget& target, const QList<TeamRecord>& teams,
                   const QHash<QUuid, QString>& consoleNames) {
    switch (target.kind) {
    case LoopTarget::Kind::team: {
        // The target holds just the team's id, so the name is looked up on each call: a renamed
        // team shows its new name, and an id missing from `teams` gets the fallback text.
        const auto team = std::find_if(teams.cbegin(), teams.cend(),
                                       [&](const TeamRecord& t) { return t.id == target.teamId; });
        return team == teams.cend() ? QStringLiteral("A removed team") : team->name;
    }
    case LoopTarget::Kind::consoles: {
        QStringList names;
        for (const QUuid& id : target.consoleIds) {
            const auto name = consoleNames.constFind(id);
            // Ids without a known name are left out and the rest keep the target's order: for A, B
            // and C with B unknown the result is "A, C". When no name is left, the text is the
            // same as for an empty target.
            if (name != consoleNames.cend()) names.append(*name);
        }
        return names.isEmpty() ? QStringLiteral("No consoles") : names.join(QStringLiteral(", "));
    }
    case LoopTarget::Kind::allConsoles: return QStringLiteral("All consoles");
    }
    return {};
}

// Collects a phrase for each condition that is set and joins them with "or": 5 runs and 30 minutes
// give "stops after 5 runs or after 30 min". With no condition set, the loop is described as
// running until switched off.
QString stopPart(const LoopStop& stop) {
    QStringList parts;
    if (stop.afterRuns) parts.append(QStringLiteral("after ") + runs(*stop.afterRuns));
    if (stop.afterMinutes) parts.append(QStringLiteral("after %1 min").arg(*stop.afterMinutes));
    if (stop.goal) {
        parts.append(stop.goal->kind == LoopGoal::Kind::commandPasses
                         ? QStringLiteral("when `") + stop.goal->command + QStringLiteral("` succeeds")
                         : QStringLiteral("when an agent confirms the goal"));
    }
    if (parts.isEmpty()) return QStringLiteral("runs until switched off");
    return QStringLiteral("stops ") + parts.join(QStringLiteral(" or "));
}

}  // namespace

QString runSummary(qint64 run, const QList<FleetMember>& sent, const QList<DeliveryPlan::Skip>& skipped,
                   qsizetype targets) {
    const QString head = QStringLiteral("Run ") + QString::number(run);
    // Tested first, so with no targets the sent and skipped lists are not looked at.
    if (targets == 0) return head + QStringLiteral(" · no targets");
    QString text = head + QStringLiteral(" · sent ") + QString::number(sent.size());
    // The number counts all skipped consoles, but only the first one's reason is shown, so the
    // others may have been skipped for different reasons. The check also matters because first()
    // needs a list that isn't empty.
    if (!skipped.isEmpty()) {
        text += QStringLiteral(" · skipped ") + QString::number(skipped.size()) + QStringLiteral(" (") +
                skipped.first().phrase() + u')';
    }
    return text;
}

QString summaryLine(const LoopRecord& loop, const QList<TeamRecord>& teams,
                    const QHash<QUuid, QString>& consoleNames) {
    return triggerPart(loop.trigger) + QStringLiteral(" · ") + targetPart(loop.target, teams, consoleNames) +
           QStringLiteral(" · ") + stopPart(loop.stop);
}

QString rateDescription(const LoopRecord& loop, qsizetype consoleCount) {
    switch (loop.trigger.kind) {
    case LoopTrigger::Kind::schedule: {
        // The engine never runs a schedule more often than every 5 minutes, so neither does the estimate.
        const double minutes = double(std::max(loop.trigger.minutes, minimumScheduleMinutes));
        // A 3-minute schedule is counted as 5 minutes, so one console gives 12 an hour and not 20.
        // The lower bound also keeps a stored 0 from dividing by zero.
        const double perHour = (60.0 / minutes) * double(consoleCount);
        // A whole rate is shown without decimals, any other with one: 15 minutes and 2 consoles
        // give 4 × 2 = "8", 45 minutes and 1 console give 1.33 and so "1.3".
        const QString x = perHour == std::round(perHour) ? QString::number(qint64(std::round(perHour)))
                                                         : QString::asprintf("%.1f", perHour);
        return QStringLiteral("≈ ") + x + QStringLiteral(" prompts/hour across ") + consoles(consoleCount);
    }
    // A figure for one console, so `consoleCount` plays no part in it.
    case LoopTrigger::Kind::agentFinished: return QStringLiteral("≤ 60 prompts/hour per console");
    case LoopTrigger::Kind::outputContains:
        return QStringLiteral("Sends when it happens, across ") + consoles(consoleCount);
    }
    return {};
}

// Compares the user's shell with the one really used by file name alone, so the same shell in two
// different folders counts as equal. For a user of fish, where bash steps in, the line reads "Runs
// as “bash -lc” in the project folder (fish is not used for goal commands); exit status 0 means
// the goal is reached."
QString goalShellLine(const Environment& environment) {
    const QString user = QFileInfo(ShellEnvironment::userShell(environment)).fileName();
    const QString used = QFileInfo(ShellEnvironment::loginShell(environment)).fileName();
    QString line = QStringLiteral("Runs as “") + used + QStringLiteral(" -lc” in the project folder");
    if (user != used) line += QStringLiteral(" (") + user + QStringLiteral(" is not used for goal commands)");
    return line + QStringLiteral("; exit status 0 means the goal is reached.");
}

}  // namespace cobaltine::LoopTexts
