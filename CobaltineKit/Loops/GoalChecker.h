#pragma once

#include "CobaltineKit/Agents/AgentRunner.h"
#include "CobaltineKit/Agents/BrainAgent.h"
#include "CobaltineKit/Loops/GoalVerdict.h"
#include "CobaltineKit/Records/LoopRecord.h"

#include <QString>

#include <chrono>
#include <stop_token>

namespace cobaltine {

// Decides whether a loop's goal is reached right now: a shell command that passes when it exits with 0, or a
// read-only headless agent run that judges the repository. Keeps nothing from one check to the next.
// `check` blocks its thread for as long as the check takes (up to the command time limit) and is never called
// on the main thread; the loop engine's host runs it on a worker (see `GoalChecks`) and stops it through the
// token. Every outcome is a verdict: nothing throws and nothing is logged.
struct GoalChecker {
    AgentRunner runner;  // search path, base environment, agent programs, whether anything may start
    QString shell;       // runs the goal command with "-lc"
    std::chrono::milliseconds commandTimeout{600'000};

    // The application's checker: the user's login shell (bash for a shell other than bash or zsh) and 600 s.
    static GoalChecker forUser(AgentRunner runner);

    GoalVerdict check(const LoopGoal& goal, const QString& folder, BrainAgent agent, std::stop_token stop = {}) const;

    // The judgement's answer schema, and what the judging agent is told.
    static const QString schema;
    static const QString systemPrompt;
    static QString judgePrompt(const QString& question);
    // The judge's time limit.
    static constexpr std::chrono::seconds judgeTimeout{60};

    // Output beyond this many bytes is dropped from the front as it arrives.
    static constexpr qsizetype outputLimit = 65536;
    // How long the output may still be drained once the command ended (a job it left running may hold it).
    static constexpr std::chrono::seconds drainLimit{2};
    // The longest wait between two looks at a running command.
    static constexpr std::chrono::milliseconds lookInterval{100};

    // The last non-empty line of a command's output, trimmed of blanks (Unicode space separators too).
    static QString lastOutputLine(const QString& output);
    // `text` with the value of every `NAME=value` or `NAME: value` whose name marks a secret (as
    // `isSecretVariable` decides) shown as "<redacted>": a command's last line and a judge's reason may quote
    // the environment, and they end up in the board file.
    static QString redacted(const QString& text);

private:
    GoalVerdict runCommand(const QString& command, const QString& folder, std::stop_token stop) const;
    GoalVerdict judge(const QString& question, const QString& folder, BrainAgent agent, std::stop_token stop) const;
};

}  // namespace cobaltine
