/*
 * Supplies the PrintTo overloads that GoogleTest calls to show a board action, a validated action
 * or a brain outcome when a check fails. The overloads build on a few small text helpers, so
 * quotes and lists look the same in each message. They stand in cobaltine, beside the types they
 * print, because GoogleTest finds them by argument-dependent lookup.
 */
#pragma once

#include "CobaltineKit/Orchestrator/BoardAction.h"
#include "CobaltineKit/Orchestrator/BrainOutcome.h"
#include "CobaltineKit/Orchestrator/ValidatedAction.h"

#include <QStringList>

#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

// How failure messages of the board-command tests show actions and outcomes: the case by its number in
// the vocabulary's order, then its names and texts. Identities are left out; tests compare them by equality.
namespace testsupport::printing {

inline std::string quoted(const QString& text) { return '"' + text.toStdString() + '"'; }
// An absent text prints as none without quotes, which keeps it apart from the text "none".
inline std::string quoted(const std::optional<QString>& text) { return text ? quoted(*text) : std::string("none"); }
// The separator goes before each item but the first: a and b give ["a", "b"], and an empty list
// gives [].
inline std::string quoted(const QStringList& texts) {
    std::string out = "[";
    for (qsizetype i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + quoted(texts.at(i));
    return out + "]";
}

inline std::string describe(const cobaltine::HandoffDestination& to) {
    if (const auto* fresh = std::get_if<cobaltine::HandoffDestination::NewConsole>(&to.value))
        return "new " + cobaltine::rawValue(fresh->agent).toStdString();
    // std::get throws for any alternative but Console, so a further kind of destination needs its
    // own branch above.
    return quoted(std::get<cobaltine::HandoffDestination::Console>(to.value).name);
}

}  // namespace testsupport::printing

namespace cobaltine {

inline void PrintTo(const BoardAction& action, std::ostream* out) {
    using namespace testsupport::printing;
    *out << "BoardAction#" << action.value.index() << '(';
    std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            // The order of the branches matters. Cases named by type come first; the requires
            // branches then show the rest by the first field they have. Send has both targets and
            // text, so it would lose its text if it fell through to the targets branch. A case
            // with none of these fields prints empty parentheses.
            if constexpr (std::is_same_v<Case, BoardAction::Spawn>) {
                *out << rawValue(c.agent).toStdString() << ' ' << c.count << ' ' << quoted(c.team);
            } else if constexpr (std::is_same_v<Case, BoardAction::CreateTeam>) {
                *out << quoted(c.name) << ' ' << rawValue(c.role).toStdString() << ' '
                     << rawValue(c.agent).toStdString() << ' ' << c.count;
            } else if constexpr (std::is_same_v<Case, BoardAction::AddToTeam>) {
                *out << quoted(c.consoles) << " into " << quoted(c.team);
            } else if constexpr (std::is_same_v<Case, BoardAction::Send>) {
                *out << quoted(c.targets) << ' ' << quoted(c.text);
            } else if constexpr (std::is_same_v<Case, BoardAction::Handoff>) {
                *out << quoted(c.from) << " to " << describe(c.to);
            } else if constexpr (requires { c.targets; }) {
                *out << quoted(c.targets);
            } else if constexpr (requires { c.team; }) {
                *out << quoted(c.team);
            } else if constexpr (requires { c.target; }) {
                *out << quoted(c.target);
            } else if constexpr (requires { c.name; }) {
                *out << quoted(c.name);
            } else if constexpr (requires { c.text; }) {
                *out << quoted(c.text);
            }
        },
        action.value);
    *out << ')';
}

inline void PrintTo(const ValidatedAction& action, std::ostream* out) {
    *out << "ValidatedAction#" << action.action.value.index() << (action.needsConfirm ? " (confirm) " : " ")
         << testsupport::printing::quoted(action.summary);
}

inline void PrintTo(const BrainOutcome& outcome, std::ostream* out) {
    using namespace testsupport::printing;
    // An outcome that is neither actions nor a failure prints as the bare word message, without
    // its content.
    if (const auto* actions = std::get_if<BrainOutcome::Actions>(&outcome.value)) {
        QStringList summaries;
        for (const ValidatedAction& a : actions->accepted) summaries.append(a.summary);
        *out << "actions(accepted " << quoted(summaries) << ", rejected " << quoted(actions->rejected)
             << (actions->fromAI ? ", from the assistant)" : ", local)");
    } else if (const auto* failed = std::get_if<BrainOutcome::Failed>(&outcome.value)) {
        *out << "failed(" << quoted(failed->text) << ')';
    } else {
        *out << "message";
    }
}

}  // namespace cobaltine
