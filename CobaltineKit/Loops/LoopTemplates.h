#pragma once

#include "CobaltineKit/Records/LoopRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace cobaltine {

// One ready-made loop the loops panel offers as a start: its card's title and blurb, the instruction it types
// and when. Fixed data of the program.
struct LoopTemplate {
    QString id;  // stable key, part of the card's accessibility identifier
    QString title;
    QString blurb;
    QString instruction;
    LoopTrigger trigger;
};

// The seven templates ("New loop" starts from the first) and the switched-off loop each makes, aimed at every
// console of the board with no stop rule. Read-only data for any thread.
namespace LoopTemplates {

const QList<LoopTemplate>& all();

// A new loop (fresh identity) from `loopTemplate`, created at `createdAt`.
LoopRecord makeLoop(const LoopTemplate& loopTemplate, const QDateTime& createdAt);

}  // namespace LoopTemplates
}  // namespace cobaltine
