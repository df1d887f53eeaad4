#pragma once

#include "CobaltineKit/Board/DeliveryPlan.h"
#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Records/LoopRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace cobaltine {

// What a person reads about a loop: the result line of a run (the loop engine stores it as the loop's last
// result), the loop's one-line description in the loops panel, the editor's rate line and the editor's help
// lines. Pure functions of their arguments, called on the main thread.
namespace LoopTexts {

// "Run 3 · sent 2", "Run 4 · sent 1 · skipped 2 (Zarnel is working)", "Run 5 · no targets".
QString runSummary(qint64 run, const QList<FleetMember>& sent, const QList<DeliveryPlan::Skip>& skipped,
                   qsizetype targets);

// Trigger, target and stop rule joined by " · ": "Every 2 h · All consoles · runs until switched off".
// `consoleNames` are the board's console names by identity; a schedule shows the minutes as stored.
QString summaryLine(const LoopRecord& loop, const QList<TeamRecord>& teams, const QHash<QUuid, QString>& consoleNames);

// How often the loop types: "≈ 8 prompts/hour across 2 consoles" for a schedule (at the 5 minutes the
// engine runs a shorter schedule with), "≤ 60 prompts/hour per console", "Sends when it happens, across 1 console".
QString rateDescription(const LoopRecord& loop, qsizetype consoleCount);

// Under the "output mentions" trigger: matching ignores case, so a word of the instruction or a count of
// failures matches too; and output in the minute after a prompt is never matched.
extern const QString caseHelp;
extern const QString guardHelp;

// Under the goal command: the shell that runs it (the user's login shell when it is bash or zsh, else bash,
// which the line then says) and what counts as reached.
QString goalShellLine(const Environment& environment);

}  // namespace LoopTexts
}  // namespace cobaltine
