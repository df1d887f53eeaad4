#pragma once

#include "CobaltineKit/Orchestrator/ValidatedAction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace cobaltine {

// What one orchestrator command came to: validated actions (with the refusals), a failure to show, or the
// note that the text is work for the coding agents. Made by the board assistant on its background task;
// the orchestrator's command path reads it on the main thread.
struct BrainOutcome {
    struct Actions {
        QList<ValidatedAction> accepted;
        QStringList rejected;
        bool fromAI = false;  // the assistant's answer, not the local parser's
        friend bool operator==(const Actions&, const Actions&) = default;
    };
    struct Failed {
        QString text;  // complete, "Brain unavailable: …"
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Message {
        friend bool operator==(const Message&, const Message&) = default;
    };

    std::variant<Actions, Failed, Message> value;

    static BrainOutcome actions(QList<ValidatedAction> accepted, QStringList rejected, bool fromAI) {
        return {Actions{std::move(accepted), std::move(rejected), fromAI}};
    }
    static BrainOutcome failed(QString text) { return {Failed{std::move(text)}}; }
    static BrainOutcome message() { return {Message{}}; }

    friend bool operator==(const BrainOutcome&, const BrainOutcome&) = default;
};

}  // namespace cobaltine
