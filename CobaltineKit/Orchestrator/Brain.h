#pragma once

#include "CobaltineKit/Agents/AgentRunner.h"
#include "CobaltineKit/Agents/BrainAgent.h"
#include "CobaltineKit/Orchestrator/BoardAction.h"
#include "CobaltineKit/Orchestrator/BoardContext.h"
#include "CobaltineKit/Orchestrator/BoardSnapshot.h"
#include "CobaltineKit/Orchestrator/BrainOutcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stop_token>

namespace cobaltine {

// The board assistant: turns an orchestrator command into validated board actions, first with the local
// command parser and, when that does not understand it, with one headless run of the user's own agent that
// gets the board as JSON and answers to a strict schema. It never changes the board. `run` blocks its
// background thread (never the main thread); a plain value that keeps nothing between calls.
struct Brain {
    AgentRunner runner;
    BrainAgent agent = BrainAgent::claude;

    static const QString systemPrompt;
    static const QString schema;
    static const QString folderPrefix;       // "mirvel-brain-cwd-"
    static const QString unavailablePrefix;  // "Brain unavailable: "
    static constexpr std::chrono::seconds timeout{60};

    // The agent's answer, read to the schema's shape.
    struct Answer {
        // One action the agent wrote; a missing key and a JSON null are both absent.
        struct Item {
            QString type;
            std::optional<QString> agent;
            std::optional<int> count;
            std::optional<QString> team;
            std::optional<QString> name;
            std::optional<QString> role;
            std::optional<QStringList> targets;
            std::optional<QString> text;
            std::optional<QString> from;
            std::optional<QString> to;
            friend bool operator==(const Item&, const Item&) = default;
        };

        QString kind;
        QList<Item> actions;

        // None when the bytes are not JSON of that shape: "kind" or "actions" missing or null, an item
        // without "type", a value of the wrong JSON type, a count that is not a whole number.
        static std::optional<Answer> decode(const QByteArray& bytes);

        friend bool operator==(const Answer&, const Answer&) = default;
    };

    // The board action an item stands for; none when its type is unknown or it lacks what that type needs.
    static std::optional<BoardAction> action(const Answer::Item& item);
    // "Board:\n" + the snapshot's JSON + "\n\nCommand: " + the command as typed.
    static QString prompt(const QString& command, const BoardSnapshot& snapshot);
    // "1 unknown action was ignored", "3 unknown actions were ignored".
    static QString unknownActionsText(qsizetype count);

    // The outcome of one command; `context` and `snapshot` describe the same board. A stop request ends the
    // agent's run as its time limit would.
    BrainOutcome run(const QString& command, const BoardContext& context, const BoardSnapshot& snapshot,
                     std::stop_token stop = {}) const;
};

}  // namespace cobaltine
