#pragma once

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Orchestrator/BoardAction.h"
#include "CobaltineKit/Orchestrator/BoardContext.h"
#include "CobaltineKit/Orchestrator/ValidatedAction.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace cobaltine {

// The one gate between typed or assistant-written board actions and the board: checks a command's actions
// against the board of its own workspace and the per-command limits, resolves their names into
// identities, writes each one's summary and says which wait for the user's OK. Pure functions of their
// arguments, safe on any thread: the orchestrator calls them on the main thread, the assistant on its own.
namespace ActionValidator {

inline constexpr int maxActions = 10;       // actions examined per command; the rest are dropped
inline constexpr int maxNewConsoles = 12;   // new consoles per command, and the largest count of one spawn
inline constexpr int confirmSendAbove = 8;  // an assistant's send to more consoles than this waits for the OK

// Why one action was refused: the text the user sees, without quotes and without a full stop.
struct Reason {
    QString text;
    friend bool operator==(const Reason&, const Reason&) = default;
};

// What a command comes to: accepted actions in order, and refusal texts in order, the note on dropped
// actions last.
struct Validation {
    QList<ValidatedAction> accepted;
    QStringList rejected;
    friend bool operator==(const Validation&, const Validation&) = default;
};

// A board context ready for lookups: only the consoles of its own workspace, in their order, and the name
// key (TextFold::fold: case, accents and runs of white space don't count) of every console, team and
// preset worked out once.
class Board {
public:
    explicit Board(const BoardContext& context);

    const BoardContext& context() const { return m_context; }
    const QList<FleetMember>& members() const { return m_context.members; }
    const QString& memberKey(qsizetype index) const { return m_memberKeys.at(index); }

    // The first console, team or preset whose name has this key; none (or -1) when nothing has.
    qsizetype consoleIndexWithKey(const QString& key) const;
    const FleetMember* consoleWithKey(const QString& key) const;
    const TeamRecord* teamWithKey(const QString& key) const;
    std::optional<QString> presetWithKey(const QString& key) const;

private:
    BoardContext m_context;
    QStringList m_memberKeys;
    QHash<QString, qsizetype> m_firstMember;
    QHash<QString, qsizetype> m_firstTeam;
    QHash<QString, qsizetype> m_firstPreset;
};

// The classes of consoles the target words stand for.
enum class TargetWord { every, claude, codex, terminal };
// The class named by a name key: "all", "everyone", "everything", "tot", "toti", "toate"; "claude",
// "claudes"; "codex"; "terminal", "terminals", "shell". Exactly these twelve.
std::optional<TargetWord> targetWord(const QString& key);

struct TargetMatch {
    QList<FleetMember> members;  // each console once, in the order first taken
    QList<QUuid> teamIds;        // one per target that named a team
    QStringList unmatched;       // targets, as written, that matched nothing
    friend bool operator==(const TargetMatch&, const TargetMatch&) = default;
};

// Expands targets into consoles: a target word takes its class, else the first console of that name, else
// every console of the first team of that name. Never fails.
TargetMatch matchTargets(const QStringList& targets, const Board& board);
// The consoles of the targets, at least one; or "No console or team called " the first unmatched target,
// or "Nothing on this board matches " all targets.
std::variant<QList<FleetMember>, Reason> resolveTargets(const QStringList& targets, const Board& board);

// Single-name lookups: the first hit, by name key.
const TeamRecord* teamNamed(const QString& name, const Board& board);
const FleetMember* consoleNamed(const QString& name, const Board& board);
// The preset's name as the context lists it.
std::optional<QString> presetNamed(const QString& name, const Board& board);

// Checks a command's actions; `fromAI` is true for the board assistant's answer. Never fails.
Validation validate(const QList<BoardAction>& actions, const BoardContext& context, bool fromAI);
// One action against the prepared board.
std::variant<ValidatedAction, Reason> resolve(const BoardAction& action, const Board& board, bool fromAI);

// "A, B, C, D +2": the first four board names and the number of the others.
QString namesPhrase(const QList<FleetMember>& members);
// "Pause Alpha" for one console, "Pause 3: A, B, C" for several.
QString verbPhrase(const QString& verb, const QList<FleetMember>& members);

}  // namespace ActionValidator
}  // namespace cobaltine
