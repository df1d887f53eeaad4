/*
 * Turns a command's actions into resolved ones, each with identities, a summary and a confirmation
 * flag, or into refusal texts. validate prepares one Board and sends each action through resolve,
 * which picks the resolveCase overload for the type it holds. Then validate applies the limits
 * that span the whole command: one preset and a total of new consoles. The overloads look at one
 * action and at the board as it was at the start, so a team requested by one action is not yet
 * there for the next to name.
 */
#include "CobaltineKit/Orchestrator/ActionValidator.h"

#include "CobaltineKit/Base/CountPhrase.h"

#include <algorithm>

namespace cobaltine::ActionValidator {

namespace {

using Resolution = std::variant<ValidatedAction, Reason>;

const QString kArrow = QStringLiteral(" \u2192 ");

// Adjusts the count instead of refusing it: 0 and -3 become 1, 50 becomes 12. CreateTeam also
// relies on the result being positive, because it sizes its seat list with it.
int limitedCount(int count) { return std::clamp(count, 1, maxNewConsoles); }

QList<QUuid> idsOf(const QList<FleetMember>& members) {
    QList<QUuid> ids;
    ids.reserve(members.size());
    for (const FleetMember& member : members) ids.append(member.id);
    return ids;
}

Reason noTeam(const QString& name) { return {QStringLiteral("No team called ") + name}; }

// Wraps a resolved case with its summary. Confirmation is off unless the overload asks for it;
// validate can still switch it on for a preset.
template <typename Case>
ValidatedAction accepted(Case action, QString summary, bool needsConfirm = false) {
    return {{std::move(action)}, needsConfirm, std::move(summary)};
}

Resolution resolveCase(const BoardAction::Spawn& action, const Board& board, bool) {
    const int count = limitedCount(action.count);
    std::optional<QUuid> teamId;
    QString summary = QStringLiteral("Spawn ") + QString::number(count) + QLatin1Char(' ') + displayName(action.agent);
    if (action.team) {
        // An unknown team refuses the whole spawn instead of starting the consoles without a team.
        // With no team given, teamId stays empty.
        const TeamRecord* team = teamNamed(*action.team, board);
        if (!team) return noTeam(*action.team);
        teamId = team->id;
        // The summary repeats the team as typed; the identity in teamId is what decides where the
        // consoles go.
        summary += QStringLiteral(" in ") + *action.team;
    }
    return accepted(ResolvedAction::Spawn{action.agent, count, teamId}, std::move(summary));
}

Resolution resolveCase(const BoardAction::CreateTeam& action, const Board&, bool) {
    const QString name = action.name.value_or(title(action.role));
    const int count = limitedCount(action.count);
    // One seat per console, all with the same agent. newConsoles reads the size of this list, so
    // it must hold exactly the limited count.
    TeamRequest request{name, action.role, QList<TeamSeat>(count, TeamSeat{action.agent, std::nullopt})};
    return accepted(ResolvedAction::CreateTeam{std::move(request)}, QStringLiteral("New team ") + name +
                                                                        QStringLiteral(": ") + QString::number(count) +
                                                                        QLatin1Char(' ') + displayName(action.agent));
}

Resolution resolveCase(const BoardAction::AddToTeam& action, const Board& board, bool) {
    const TeamRecord* team = teamNamed(action.team, board);
    if (!team) return noTeam(action.team);
    auto consoles = resolveTargets(action.consoles, board);
    // One unmatched target refuses the whole move, so a command never moves just some of the
    // consoles it names. The list taken next refers into `consoles`, which has to live until the
    // summary is built.
    if (const Reason* refused = std::get_if<Reason>(&consoles)) return *refused;
    const QList<FleetMember>& members = std::get<QList<FleetMember>>(consoles);
    return accepted(ResolvedAction::AddToTeam{idsOf(members), team->id},
                    QStringLiteral("Move ") + namesPhrase(members) + QStringLiteral(" into ") + team->name);
}

// Waits for the user's OK whether it was typed or came from the assistant.
Resolution resolveCase(const BoardAction::Ungroup& action, const Board& board, bool) {
    const TeamRecord* team = teamNamed(action.team, board);
    if (!team) return noTeam(action.team);
    return accepted(ResolvedAction::Ungroup{team->id},
                    QStringLiteral("Ungroup ") + team->name + QStringLiteral(" (consoles stay)"), true);
}

// Link and unlink resolve each target by itself: teams first, then the consoles it takes, none a Terminal.
template <typename Resolved>
Resolution resolveLinks(const QStringList& targets, const Board& board, const QString& verb) {
    Resolved resolved;
    for (const QString& target : targets) {
        // Teams win here, unlike in matchTargets, where target words and console names come first.
        // With a team called Claude, linking "claude" links that team, while pausing "claude"
        // pauses every Claude console. The team is kept by identity and not expanded, so a
        // Terminal among its consoles causes no refusal.
        if (const TeamRecord* team = teamNamed(target, board)) {
            resolved.teamIds.append(team->id);
            continue;
        }
        const TargetMatch match = matchTargets(QStringList{target}, board);
        if (!match.unmatched.isEmpty()) return Reason{QStringLiteral("No console or team called ") + target};
        for (const FleetMember& member : match.members) {
            // A Terminal refuses the whole action, even when a target word brought it in: "all" on
            // a board with one Terminal links nothing. Send drops Terminals instead.
            if (member.agent == AgentKind::zsh)
                return Reason{member.name + QStringLiteral(" is a Terminal and can't be linked")};
            resolved.consoleIds.append(member.id);
        }
    }
    return accepted(std::move(resolved), verb + QLatin1Char(' ') + targets.join(QStringLiteral(", ")));
}

Resolution resolveCase(const BoardAction::Link& action, const Board& board, bool) {
    return resolveLinks<ResolvedAction::Link>(action.targets, board, QStringLiteral("Link"));
}

Resolution resolveCase(const BoardAction::Unlink& action, const Board& board, bool) {
    return resolveLinks<ResolvedAction::Unlink>(action.targets, board, QStringLiteral("Unlink"));
}

Resolution resolveCase(const BoardAction::Send& action, const Board& board, bool fromAI) {
    // The trimmed copy serves only this test; the text goes out as written, with its outer white
    // space.
    if (action.text.trimmed().isEmpty()) return Reason{QStringLiteral("Nothing to send")};
    auto consoles = resolveTargets(action.targets, board);
    if (const Reason* refused = std::get_if<Reason>(&consoles)) return *refused;
    QList<FleetMember> receivers = std::get<QList<FleetMember>>(std::move(consoles));
    // Terminals drop out without a word: "all" on a board with five agents and two Terminals sends
    // to five. The action is refused only when no receiver is left.
    receivers.removeIf([](const FleetMember& m) { return m.agent == AgentKind::zsh; });
    if (receivers.isEmpty()) return Reason{QStringLiteral("Terminals don't receive messages")};
    // Counted after the Terminals are gone. From the assistant, 8 receivers get the text without
    // asking and 9 wait for the OK; a typed send never waits.
    const bool needsConfirm = fromAI && receivers.size() > confirmSendAbove;
    return accepted(ResolvedAction::Send{idsOf(receivers), action.text},
                    verbPhrase(QStringLiteral("Send to"), receivers), needsConfirm);
}

// The common part of pause, resume and stop, which differ in the resolved type, the verb and the
// confirmation. Terminals stay in the list, unlike in Send.
template <typename Resolved>
Resolution resolveConsoles(const QStringList& targets, const Board& board, const QString& verb, bool needsConfirm) {
    auto consoles = resolveTargets(targets, board);
    if (const Reason* refused = std::get_if<Reason>(&consoles)) return *refused;
    const QList<FleetMember>& members = std::get<QList<FleetMember>>(consoles);
    return accepted(Resolved{idsOf(members)}, verbPhrase(verb, members), needsConfirm);
}

Resolution resolveCase(const BoardAction::Pause& action, const Board& board, bool) {
    return resolveConsoles<ResolvedAction::Pause>(action.targets, board, QStringLiteral("Pause"), false);
}

Resolution resolveCase(const BoardAction::Resume& action, const Board& board, bool) {
    return resolveConsoles<ResolvedAction::Resume>(action.targets, board, QStringLiteral("Resume"), false);
}

// Stopping waits for the user's OK even for a single console, whoever asked for it.
Resolution resolveCase(const BoardAction::Stop& action, const Board& board, bool) {
    return resolveConsoles<ResolvedAction::Stop>(action.targets, board, QStringLiteral("Stop"), true);
}

Resolution resolveCase(const BoardAction::CloseTeam& action, const Board& board, bool) {
    const TeamRecord* team = teamNamed(action.team, board);
    if (!team) return noTeam(action.team);
    // Board holds only its own workspace's consoles, so consoles elsewhere are not counted. A team
    // without consoles is not refused; its count is 0.
    const auto count = std::count_if(board.members().cbegin(), board.members().cend(),
                                     [&](const FleetMember& m) { return m.teamId == team->id; });
    return accepted(ResolvedAction::CloseTeam{team->id},
                    QStringLiteral("Close the team ") + team->name + QStringLiteral(" (") +
                        countPhrase(count, QStringLiteral("console"), QStringLiteral("consoles")) + QLatin1Char(')'),
                    true);
}

Resolution resolveCase(const BoardAction::Focus& action, const Board& board, bool) {
    // Looks for a console's name alone: target words and team names mean nothing here, so "all"
    // finds only a console that is really called that.
    const FleetMember* console = consoleNamed(action.target, board);
    if (!console) return Reason{QStringLiteral("No console called ") + action.target};
    return accepted(ResolvedAction::Focus{console->id}, QStringLiteral("Show ") + console->name);
}

// The source of a hand-off: the console named, else the selected one of this workspace.
std::variant<const FleetMember*, Reason> handoffSource(const BoardAction::Handoff& action, const Board& board) {
    const FleetMember* source = nullptr;
    if (action.from) {
        source = consoleNamed(*action.from, board);
        if (!source) return Reason{QStringLiteral("No console called ") + *action.from};
    } else {
        const std::optional<QUuid>& selected = board.context().selectedConsole;
        // The test of `selected` comes first because dereferencing an empty optional is undefined.
        // A selected console of another workspace is not among the members, so it ends in the same
        // refusal as no selection.
        const auto found = std::find_if(board.members().cbegin(), board.members().cend(),
                                        [&](const FleetMember& m) { return selected && m.id == *selected; });
        if (found == board.members().cend())
            return Reason{QStringLiteral("Select the console to hand off from, or name it")};
        // Points into the board's own member list, so the result is good only as long as the board
        // is.
        source = &*found;
    }
    // Covers both ways of finding the source, the named console and the selected one.
    if (source->agent == AgentKind::zsh)
        return Reason{source->name +
                      QStringLiteral(" is a Terminal: only Claude Code and Codex conversations can be handed off")};
    return source;
}

Resolution resolveCase(const BoardAction::Handoff& action, const Board& board, bool) {
    auto found = handoffSource(action, board);
    if (const Reason* refused = std::get_if<Reason>(&found)) return *refused;
    const FleetMember& source = *std::get<const FleetMember*>(found);
    const QString head = QStringLiteral("Hand off ") + source.name + kArrow;
    if (const auto* fresh = std::get_if<HandoffDestination::NewConsole>(&action.to.value)) {
        if (fresh->agent == AgentKind::zsh) return Reason{QStringLiteral("Hand off to Claude Code or Codex")};
        return accepted(ResolvedAction::Handoff{source.id, ResolvedHandoffDestination::newConsole(fresh->agent)},
                        head + QStringLiteral("new ") + displayName(fresh->agent));
    }
    const QString& name = std::get<HandoffDestination::Console>(action.to.value).name;
    const FleetMember* target = consoleNamed(name, board);
    // An unknown name, a Terminal and the source itself share one refusal. The lookup gives only
    // the first console of that name, so a later one with the same name is not tried when the
    // first doesn't qualify.
    if (!target || target->agent == AgentKind::zsh || target->id == source.id)
        return Reason{QStringLiteral("No Claude Code or Codex console called ") + name +
                      QStringLiteral(" to hand off to")};
    return accepted(ResolvedAction::Handoff{source.id, ResolvedHandoffDestination::console(target->id)},
                    head + target->name);
}

Resolution resolveCase(const BoardAction::DeployPreset& action, const Board& board, bool) {
    const std::optional<QString> preset = presetNamed(action.name, board);
    if (!preset) return Reason{QStringLiteral("No preset called ") + action.name};
    // Uses the preset's name as the context lists it, not as it was typed, for the action and the
    // summary alike.
    return accepted(ResolvedAction::DeployPreset{*preset}, QStringLiteral("Deploy the preset ") + *preset);
}

Resolution resolveCase(const BoardAction::Message& action, const Board&, bool) {
    return accepted(ResolvedAction::Message{action.text}, QStringLiteral("Send as a message"));
}

Resolution resolveCase(const BoardAction::OpenMap&, const Board&, bool) {
    return accepted(ResolvedAction::OpenMap{}, QStringLiteral("Open the board map"));
}

Resolution resolveCase(const BoardAction::OpenLoops&, const Board&, bool) {
    return accepted(ResolvedAction::OpenLoops{}, QStringLiteral("Open loops"));
}

// What an action adds to the command's total. Only spawns and new teams count; everything else
// gives 0, including a preset and a hand-off to a new console.
int newConsoles(const ResolvedAction& action) {
    if (const auto* spawn = std::get_if<ResolvedAction::Spawn>(&action.value)) return spawn->count;
    if (const auto* team = std::get_if<ResolvedAction::CreateTeam>(&action.value))
        return int(team->request.seats.size());
    return 0;
}

}  // namespace

Validation validate(const QList<BoardAction>& actions, const BoardContext& context, bool fromAI) {
    Validation result;
    if (actions.isEmpty()) return result;
    // Prepared once for all actions, so the names are folded and indexed a single time per
    // command.
    const Board board(context);
    bool presetTaken = false;
    int started = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(actions.size(), maxActions); ++i) {
        auto resolved = resolve(actions.at(i), board, fromAI);
        if (const Reason* refused = std::get_if<Reason>(&resolved)) {
            result.rejected.append(refused->text);
            continue;
        }
        ValidatedAction& action = std::get<ValidatedAction>(resolved);
        if (std::holds_alternative<ResolvedAction::DeployPreset>(action.action.value)) {
            // Only a preset that was found takes the place: after a refused unknown name, the next
            // preset can still be accepted.
            if (presetTaken) {
                result.rejected.append(QStringLiteral("One preset per command"));
                continue;
            }
            presetTaken = true;
            // Set here and not in resolveCase, so a caller that uses resolve directly gets a
            // preset without this flag.
            if (fromAI) action.needsConfirm = true;
        }
        const int count = newConsoles(action.action);
        // A refused action adds nothing to the total, so a smaller one after it can still fit.
        // Spawns of 8, 6 and 4: 8 is accepted, 8 + 6 = 14 is refused, 8 + 4 = 12 is accepted.
        if (started + count > maxNewConsoles) {
            result.rejected.append(QStringLiteral("At most ") + QString::number(maxNewConsoles) +
                                   QStringLiteral(" new consoles per command"));
            continue;
        }
        started += count;
        result.accepted.append(std::move(action));
    }
    // One note stands for all the dropped actions, which were never resolved: 13 actions give a
    // single extra line, not three.
    if (actions.size() > maxActions)
        result.rejected.append(QStringLiteral("Only the first ") + QString::number(maxActions) +
                               QStringLiteral(" actions were kept"));
    return result;
}

// std::visit calls the overload for the type held, so a new kind of action needs its own
// resolveCase. Only Send's overload looks at `fromAI`.
std::variant<ValidatedAction, Reason> resolve(const BoardAction& action, const Board& board, bool fromAI) {
    return std::visit([&](const auto& which) { return resolveCase(which, board, fromAI); }, action.value);
}

QString namesPhrase(const QList<FleetMember>& members) {
    constexpr qsizetype shown = 4;
    QStringList names;
    for (qsizetype i = 0; i < std::min(members.size(), shown); ++i) names.append(members.at(i).name);
    QString phrase = names.join(QStringLiteral(", "));
    // Exactly four names get no suffix; five end in " +1".
    if (members.size() > shown) phrase += QStringLiteral(" +") + QString::number(members.size() - shown);
    return phrase;
}

QString verbPhrase(const QString& verb, const QList<FleetMember>& members) {
    // The callers here pass at least one console, so the counted form below starts at two.
    if (members.size() == 1) return verb + QLatin1Char(' ') + members.first().name;
    return verb + QLatin1Char(' ') + QString::number(members.size()) + QStringLiteral(": ") + namesPhrase(members);
}

}  // namespace cobaltine::ActionValidator
