#pragma once

#include "CobaltineKit/Agents/AgentRunError.h"
#include "CobaltineKit/Agents/AgentRunRequest.h"
#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stop_token>

namespace cobaltine {

// Runs the user's own claude or codex once, headless, for one JSON answer: a fixed argument list, the
// prompt on standard input, a time limit, and the answer read from what the program printed (claude)
// or wrote to its answer file (codex). Keeps no state between runs; the application model builds one
// for every use. `run` blocks its calling thread and is never called on the main thread. Nothing of a
// run's environment, prompt or answer is logged.
struct AgentRunner {
    QString searchPath;  // where the program is looked up; also the child's PATH when not empty
    Environment baseEnvironment;
    QString claudeBinary = QStringLiteral("claude");
    QString codexBinary = QStringLiteral("codex");
    bool allowsProcessExecution = true;  // false on the practice board: nothing is ever started

    // Every headless Claude Code run asks for this model.
    static const QString claudeModel;  // "haiku"
    static const QString practiceBoardMessage;
    // Prefix of the run's own folder, which holds "schema.json" and codex's "answer.json".
    static const QString folderPrefix;  // "mirvel-brain-"
    // How long output is still collected after the child ended.
    static constexpr std::chrono::seconds collectLimit{2};

    // The answer's bytes, or why there are none. A stop request counts as reaching the time limit.
    AgentRunResult run(const AgentRunRequest& request, std::stop_token stop = {}) const;

    // The child's arguments after the program; the two files are plain paths.
    static QStringList arguments(const AgentRunRequest& request, const QString& schemaPath, const QString& answerPath);
    // What Claude Code printed, read into an answer or an error.
    static AgentRunResult parseClaudeOutput(const QString& output, const QString& errorOutput, int status);
    // Whether the text says the program is not signed in.
    static bool saysNotLoggedIn(const QString& text);
    // The child's environment: the base cleaned of agent-session variables, PATH, NO_COLOR.
    Environment childEnvironment() const;
};

// The last non-empty line of `text`, trimmed of spaces and tabs; empty when there is none.
QString lastLine(const QString& text);

}  // namespace cobaltine
