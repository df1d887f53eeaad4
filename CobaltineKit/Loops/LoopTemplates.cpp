/*
 * Holds the table of ready-made loops and turns an entry of it into a loop record. all() builds
 * the table once and hands out a reference to it; makeLoop copies an entry's title, instruction
 * and trigger into a new record. The template's id and blurb are not copied, so a made loop
 * carries no link back to its template.
 */
#include "CobaltineKit/Loops/LoopTemplates.h"

#include <QUuid>

namespace cobaltine::LoopTemplates {

const QList<LoopTemplate>& all() {
    // Built on the first call, which C++ guarantees happens once even with several threads
    // calling; later calls share the same list. Each blurb repeats its trigger in words, so a
    // change of schedule(15) needs "Every 15 min" changed with it.
    static const QList<LoopTemplate> templates{
        {QStringLiteral("status"), QStringLiteral("Status check"),
         QStringLiteral("Every 15 min: a short progress note."),
         QStringLiteral("Give a short status: what you finished, what you will do next, and anything blocking you."),
         LoopTrigger::schedule(15)},
        {QStringLiteral("keep-going"), QStringLiteral("Keep going"),
         QStringLiteral("When an agent finishes: take the next task."),
         QStringLiteral("If your current task is done, pick the next most useful task and continue. If you are "
                        "blocked, say what you need."),
         LoopTrigger::agentFinished()},
        {QStringLiteral("fix-build"), QStringLiteral("Fix the build"),
         QStringLiteral("When output mentions FAILED or error: find and fix it."),
         QStringLiteral("The last command failed. Find the cause, fix it, and run it again."),
         LoopTrigger::outputContains(QStringLiteral("FAILED|error:"), true)},
        {QStringLiteral("test-guard"), QStringLiteral("Test guard"),
         QStringLiteral("Every 30 min: run the tests and fix failures."),
         QStringLiteral("Run the test suite and fix any failures you find."), LoopTrigger::schedule(30)},
        {QStringLiteral("checkpoint"), QStringLiteral("Checkpoint commit"),
         QStringLiteral("Every 20 min: commit working changes."),
         QStringLiteral("If you have working changes, commit them with a clear message. Do not push."),
         LoopTrigger::schedule(20)},
        {QStringLiteral("review"), QStringLiteral("Review pass"), QStringLiteral("Every 30 min: review recent changes."),
         QStringLiteral(
             "Review the changes made since your last review. List bugs or risky spots, most serious first."),
         LoopTrigger::schedule(30)},
        {QStringLiteral("standup"), QStringLiteral("Standup"), QStringLiteral("Every hour: done, doing, blocked."),
         QStringLiteral("Standup: what is done, what is in progress, what is blocked."), LoopTrigger::schedule(60)},
    };
    return templates;
}

LoopRecord makeLoop(const LoopTemplate& loopTemplate, const QDateTime& createdAt) {
    LoopRecord loop;
    // A new identity on each call, so using one template twice gives two separate loops.
    loop.id = QUuid::createUuid();
    loop.name = loopTemplate.title;
    loop.instruction = loopTemplate.instruction;
    loop.trigger = loopTemplate.trigger;
    // A template has no target of its own, so each made loop starts with this one. Fields not
    // assigned here, the stop rule among them, keep the defaults of LoopRecord.
    loop.target = LoopTarget::allConsoles();
    loop.createdAt = createdAt;
    return loop;
}

}  // namespace cobaltine::LoopTemplates
