#pragma once

#include "CobaltineKit/Agents/AgentRunner.h"
#include "CobaltineKit/Agents/TranscriptDigest.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <future>
#include <stop_token>
#include <utility>

namespace cobaltine {

// Writes the brief that hands one console's work to another: a headless agent run summarises the
// recent conversation and the project's git state; when that fails, a plainer brief is built here, so
// a hand-off always gets a text. Stateless; everything blocks its calling thread and is called from
// background work, never on the main thread.
namespace HandoffBrief {

extern const QString systemPrompt;
// {"type":"object","properties":{"brief":{"type":"string"}},"required":["brief"],"additionalProperties":false}
extern const QString schema;
// Prefix of the brief run's working folder.
extern const QString folderPrefix;  // "mirvel-handoff-"

inline constexpr std::chrono::seconds runTimeout{60};
inline constexpr std::chrono::seconds gitTimeout{10};
inline constexpr std::chrono::seconds gitOutputTimeout{2};
inline constexpr qsizetype gitOutputLimit = 4000;  // characters

// The brief: "Handoff from <name> (<kind>):\n\n" and the agent's brief, or the fallback with the reason.
// A stop request counts as the run's time limit.
QString write(const AgentRunner& runner, BrainAgent agent, const QList<DigestTurn>& conversation,
              const QString& gitStatus, const QString& gitDiff, const QString& consoleName, AgentKind kind,
              std::stop_token stop = {});

// `git status --short` and `git diff --stat` in `folder`, run side by side; each empty when git gave
// nothing usable.
std::pair<QString, QString> gitState(const QString& folder);

// runGit on a thread of its own.
std::future<QString> git(const QStringList& arguments, const QString& folder);

// Runs "/usr/bin/git" with `arguments` in `folder` and returns its output: the first 4,000 characters,
// trimmed; empty when the folder is empty text, git cannot start, fails, runs over 10 s or its output
// is not in 2 s after it ended. No program the repository's own config names is run: no file monitor,
// and no filter driver that it configures.
QString runGit(const QStringList& arguments, const QString& folder);

QString prompt(const QList<DigestTurn>& conversation, const QString& gitStatus, const QString& gitDiff,
               const QString& consoleName, AgentKind kind);

// The brief written without the agent: the last three requests and the changed files.
QString fallback(const QList<DigestTurn>& conversation, const QString& gitDiff, const QString& consoleName,
                 AgentKind kind, const QString& reason);

}  // namespace HandoffBrief
}  // namespace cobaltine
