// How the names of a command find consoles, teams and presets on the board.
#include "CobaltineKit/Base/TextFold.h"
#include "CobaltineKit/Orchestrator/ActionValidator.h"

#include <vector>

namespace cobaltine::ActionValidator {

namespace {

// Keeps the first index of every key.
QHash<QString, qsizetype> firstIndexes(const QStringList& keys) {
    QHash<QString, qsizetype> first;
    first.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // QHash::insert would replace the earlier index, so the test is what lets the first one
        // win: keys a, b, a give a = 0 and b = 1.
        if (!first.contains(keys.at(i))) first.insert(keys.at(i), i);
    }
    return first;
}

// Key i belongs to item i. Board depends on this, because it uses an index found through a key to
// reach into the list of items.
template <typename Item>
QStringList keysOfNames(const QList<Item>& items) {
    QStringList keys;
    keys.reserve(items.size());
    for (const Item& item : items) keys.append(TextFold::fold(item.name));
    return keys;
}

bool fits(TargetWord word, AgentKind agent) {
    switch (word) {
    case TargetWord::every: return true;
    case TargetWord::claude: return agent == AgentKind::claude;
    case TargetWord::codex: return agent == AgentKind::codex;
    case TargetWord::terminal: return agent == AgentKind::zsh;
    }
    return false;
}

// Appends consoles to a match, each at most once, where it was first taken.
class Taker {
public:
    // Keeps one flag per console of the board and refers to the board and the match, so both must
    // outlive it.
    Taker(const Board& board, TargetMatch& match)
        : m_board(board), m_match(match), m_taken(size_t(board.members().size()), false) {}

    // `index` must be a position in the board's member list. The flag spares a search through the
    // match for every console and is what keeps overlapping targets from adding one twice.
    void take(qsizetype index) {
        if (m_taken[size_t(index)]) return;
        m_taken[size_t(index)] = true;
        m_match.members.append(m_board.members().at(index));
    }
    template <typename Predicate>
    void takeAll(Predicate fitsMember) {
        const QList<FleetMember>& members = m_board.members();
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (fitsMember(members.at(i))) take(i);
        }
    }

private:
    const Board& m_board;
    TargetMatch& m_match;
    std::vector<bool> m_taken;
};

}  // namespace

// The member list starts empty and takes only this workspace's consoles; teams and presets are
// copied as they come. The keys and indexes are built after that filtering, so their positions
// match the filtered list and not the caller's.
Board::Board(const BoardContext& context)
    : m_context{context.workspaceId, {}, context.teams, context.presets, context.selectedConsole} {
    for (const FleetMember& member : context.members) {
        if (member.workspaceId == context.workspaceId) m_context.members.append(member);
    }
    m_memberKeys = keysOfNames(m_context.members);
    m_firstMember = firstIndexes(m_memberKeys);
    m_firstTeam = firstIndexes(keysOfNames(m_context.teams));
    QStringList presetKeys;
    presetKeys.reserve(m_context.presets.size());
    for (const QString& preset : m_context.presets) presetKeys.append(TextFold::fold(preset));
    m_firstPreset = firstIndexes(presetKeys);
}

// -1 is never a list position, so it can stand for "not found"; callers test for a negative value.
qsizetype Board::consoleIndexWithKey(const QString& key) const { return m_firstMember.value(key, -1); }

// The pointer leads into the board's own copy of the context, so it is good only while the board
// lives.
const FleetMember* Board::consoleWithKey(const QString& key) const {
    const qsizetype index = consoleIndexWithKey(key);
    return index < 0 ? nullptr : &m_context.members.at(index);
}

const TeamRecord* Board::teamWithKey(const QString& key) const {
    const auto found = m_firstTeam.constFind(key);
    return found == m_firstTeam.constEnd() ? nullptr : &m_context.teams.at(*found);
}

std::optional<QString> Board::presetWithKey(const QString& key) const {
    const auto found = m_firstPreset.constFind(key);
    if (found == m_firstPreset.constEnd()) return std::nullopt;
    return m_context.presets.at(*found);
}

std::optional<TargetWord> targetWord(const QString& key) {
    // Built on the first call and shared afterwards; C++ makes that initialisation thread-safe.
    // Entries must be written in folded form, because the lookup is exact and matchTargets passes
    // folded keys.
    static const QHash<QString, TargetWord> words{
        {QStringLiteral("all"), TargetWord::every},          {QStringLiteral("everyone"), TargetWord::every},
        {QStringLiteral("everything"), TargetWord::every},   {QStringLiteral("tot"), TargetWord::every},
        {QStringLiteral("toti"), TargetWord::every},         {QStringLiteral("toate"), TargetWord::every},
        {QStringLiteral("claude"), TargetWord::claude},      {QStringLiteral("claudes"), TargetWord::claude},
        {QStringLiteral("codex"), TargetWord::codex},        {QStringLiteral("terminal"), TargetWord::terminal},
        {QStringLiteral("terminals"), TargetWord::terminal}, {QStringLiteral("shell"), TargetWord::terminal},
    };
    const auto found = words.constFind(key);
    if (found == words.constEnd()) return std::nullopt;
    return *found;
}

TargetMatch matchTargets(const QStringList& targets, const Board& board) {
    TargetMatch match;
    Taker taker(board, match);
    for (const QString& target : targets) {
        const QString key = TextFold::fold(target);
        // The order of the branches settles clashes: a word beats a console's name, which beats a
        // team's. A console called "codex" therefore can't be picked alone by that name; it comes
        // with every other Codex console.
        if (const std::optional<TargetWord> word = targetWord(key)) {
            // If Alpha is a Claude console, "Alpha, claude" gives Alpha first, then the other
            // Claude consoles in board order. A word whose class has no console adds nothing and
            // does not count as unmatched.
            taker.takeAll([&](const FleetMember& m) { return fits(*word, m.agent); });
        } else if (const qsizetype console = board.consoleIndexWithKey(key); console >= 0) {
            taker.take(console);
        } else if (const TeamRecord* team = board.teamWithKey(key)) {
            // Noted even when the team has no consoles, which leaves the target matched but the
            // member list possibly empty.
            match.teamIds.append(team->id);
            taker.takeAll([&](const FleetMember& m) { return m.teamId == team->id; });
        } else {
            match.unmatched.append(target);
        }
    }
    return match;
}

std::variant<QList<FleetMember>, Reason> resolveTargets(const QStringList& targets, const Board& board) {
    TargetMatch match = matchTargets(targets, board);
    // Tested first, so one unknown name refuses everything: "Alpha, Nope" fails although Alpha was
    // found.
    if (!match.unmatched.isEmpty())
        return Reason{QStringLiteral("No console or team called ") + match.unmatched.first()};
    // Reached with an empty target list, or when the targets were only words and teams without
    // consoles. Callers can count on at least one console after this.
    if (match.members.isEmpty())
        return Reason{QStringLiteral("Nothing on this board matches ") + targets.join(QStringLiteral(", "))};
    return std::move(match.members);
}

// The board's keys are folded, so the name has to be folded too before the exact lookup.
const TeamRecord* teamNamed(const QString& name, const Board& board) { return board.teamWithKey(TextFold::fold(name)); }

const FleetMember* consoleNamed(const QString& name, const Board& board) {
    return board.consoleWithKey(TextFold::fold(name));
}

// Gives back the spelling from the board's list, which can differ from `name` in case, accents or
// spacing.
std::optional<QString> presetNamed(const QString& name, const Board& board) {
    return board.presetWithKey(TextFold::fold(name));
}

}  // namespace cobaltine::ActionValidator
