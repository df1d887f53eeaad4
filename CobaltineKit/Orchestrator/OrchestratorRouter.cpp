/*
 * Turns the text of an orchestrator card into an input of one kind and works out which board
 * members it reaches. `parse` picks the kind from the first character and leaves text starting
 * with "@" to `parseDirect`, which peels off one name per round until the message is left. The
 * names it collects are plain strings; `resolveNames` later matches them to members and teams,
 * while `linkedMembers` finds the consoles reached through links. Comparisons of names go through
 * `nameKey`, so parsing and resolving agree on what counts as the same name. Nothing is kept
 * between calls.
 */
#include "CobaltineKit/Orchestrator/OrchestratorRouter.h"

#include "CobaltineKit/Base/Graphemes.h"
#include "CobaltineKit/Base/TextFold.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace cobaltine {

namespace OrchestratorRouter {

namespace {

bool endsName(QChar c) { return c.isSpace() || c == QLatin1Char(','); }

// Spaces and tabs only: a line break right after ">" belongs to the message.
QString trimBlanks(const QString& text) {
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// A board name with its key worked out once, so trying it against several "@" parts does not fold
// it again.
struct KnownName {
    QString name;
    QString key;
    qsizetype length;  // of the key, in characters
};

// The shortest prefix of `tail` ending before white space, a comma or at the end whose key is `known`'s; none
// once a prefix's key grows longer than the name's.
std::optional<qsizetype> matchAtStart(const QString& tail, const KnownName& known) {
    // For the name "build bot" and the tail "Build Bot fix it", the prefix of 5 characters gives
    // "build", too short to rule the name out, and the one of 9 gives the match. The result counts
    // characters of `tail`, not of the key, because the caller cuts the raw text there.
    for (qsizetype end = 1; end <= tail.size(); ++end) {
        if (end < tail.size() && !endsName(tail[end])) continue;
        const QString key = nameKey(tail.left(end));
        if (key == known.key) return end;
        if (Graphemes::count(key) > known.length) return std::nullopt;
    }
    return std::nullopt;
}

// After a known name: white space, ASCII digits, then the end, white space or a comma ("@Zarnel 2 fix it").
std::optional<std::pair<QString, qsizetype>> numberSuffix(const QString& remainder) {
    qsizetype at = 0;
    while (at < remainder.size() && remainder[at].isSpace()) ++at;
    if (at == 0) return std::nullopt;
    const qsizetype digitsStart = at;
    while (at < remainder.size() && remainder[at] >= QLatin1Char('0') && remainder[at] <= QLatin1Char('9')) ++at;
    if (at == digitsStart) return std::nullopt;
    // Digits that run into other characters are no suffix: " 2 fix it" gives "2" with 2 characters
    // consumed, while " 2nd try" gives none and stays in the message.
    if (at < remainder.size() && !endsName(remainder[at])) return std::nullopt;
    return std::make_pair(remainder.mid(digitsStart, at - digitsStart), at);
}

OrchestratorInput parseDirect(const QString& trimmed, const QStringList& names) {
    QList<KnownName> known;
    known.reserve(names.size());
    for (const QString& name : names) {
        const QString key = nameKey(name);
        known.append({name, key, Graphemes::count(key)});
    }
    // Longer keys go first, so "@Zarnel 2" finds a name "Zarnel 2" before "Zarnel" can claim its
    // start. The sort is stable: among names with equal keys the one given first wins.
    std::stable_sort(known.begin(), known.end(),
                     [](const KnownName& a, const KnownName& b) { return a.length > b.length; });

    QStringList found;
    QString rest = trimmed;
    // Each round removes at least the "@", so the loop ends. "@one, @two hi" yields "one" and
    // "two" and leaves "hi".
    while (rest.startsWith(QLatin1Char('@'))) {
        const QString tail = rest.mid(1);
        QString name;
        qsizetype consumed = 0;
        const KnownName* match = nullptr;
        if (!tail.isEmpty() && !tail[0].isSpace()) {
            for (const KnownName& candidate : known) {
                if (candidate.key.isEmpty()) continue;
                if (const auto end = matchAtStart(tail, candidate)) {
                    match = &candidate;
                    consumed = *end;
                    break;
                }
            }
        }
        if (match) {
            name = match->name;
            // The number joins the name even when no such name is known, so "@Zarnel 2" is looked
            // up later as "Zarnel 2" and does not quietly reach "Zarnel".
            if (const auto number = numberSuffix(tail.mid(consumed))) {
                name += QLatin1Char(' ') + number->first;
                consumed += number->second;
            }
        } else {
            while (consumed < tail.size() && !endsName(tail[consumed])) ++consumed;
            name = tail.left(consumed);
        }
        found.append(name);
        while (consumed < tail.size() && endsName(tail[consumed])) ++consumed;
        rest = tail.mid(consumed);
    }
    return OrchestratorInput::direct(found, trimBlanks(rest));
}

}  // namespace

QString nameKey(const QString& name) { return TextFold::fold(name); }

OrchestratorInput parse(const QString& text, const QStringList& names,
                        const std::function<bool(const QString&)>& looksLikeCommand) {
    // The prefixes are tested before `looksLikeCommand`, so "> pause all" is broadcast even if
    // "pause all" alone would read as a command. A lone ">" is a broadcast with empty text, not an
    // empty input.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return OrchestratorInput::nothing();
    if (trimmed.startsWith(QLatin1Char('>'))) return OrchestratorInput::broadcast(trimBlanks(trimmed.mid(1)));
    if (trimmed.startsWith(QLatin1Char('/'))) return OrchestratorInput::command(trimBlanks(trimmed.mid(1)));
    if (trimmed.startsWith(QLatin1Char('@'))) return parseDirect(trimmed, names);
    if (looksLikeCommand && looksLikeCommand(trimmed)) return OrchestratorInput::command(trimmed);
    return OrchestratorInput::broadcast(trimmed);
}

QList<FleetMember> linkedMembers(const OrchestratorRecord& orchestrator, const QUuid& workspaceId,
                                 const QList<FleetMember>& members) {
    QList<FleetMember> linked;
    for (const FleetMember& member : members) {
        if (member.workspaceId != workspaceId || member.agent == AgentKind::zsh) continue;
        const bool direct = orchestrator.linkedConsoleIds.contains(member.id);
        const bool viaTeam = member.teamId && orchestrator.linkedTeamIds.contains(*member.teamId);
        // One test for both routes, so a console linked directly and through its team is listed
        // once.
        if (direct || viaTeam) linked.append(member);
    }
    return linked;
}

std::pair<QList<FleetMember>, QStringList> resolveNames(const QStringList& names, const QList<FleetMember>& members,
                                                        const QList<TeamRecord>& teams) {
    QList<FleetMember> resolved;
    QStringList unmatched;
    QSet<QUuid> taken;
    // Shared by both branches below, so a console named itself and again through its team stays at
    // its first position.
    auto take = [&](const FleetMember& member) {
        if (taken.contains(member.id)) return;
        taken.insert(member.id);
        resolved.append(member);
    };
    for (const QString& name : names) {
        const QString key = nameKey(name);
        const auto member =
            std::find_if(members.begin(), members.end(), [&](const FleetMember& m) { return nameKey(m.name) == key; });
        if (member != members.end()) {
            take(*member);
            continue;
        }
        const auto team =
            std::find_if(teams.begin(), teams.end(), [&](const TeamRecord& t) { return nameKey(t.name) == key; });
        if (team == teams.end()) {
            unmatched.append(name);
            continue;
        }
        // A team without members adds nothing, yet its name does not count as unmatched.
        for (const FleetMember& m : members)
            if (m.teamId == team->id) take(m);
    }
    return {resolved, unmatched};
}

DeliveryPlan plan(const QList<FleetMember>& members) { return DeliveryPlan::of(members); }

}  // namespace OrchestratorRouter
}  // namespace cobaltine
