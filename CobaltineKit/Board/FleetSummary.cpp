/*
 * Turns plain lists of consoles, teams and orchestrators into what the board shows: a filtered
 * list, a short age, a summary line and the links to draw. Search folds the query and the names
 * the same way before comparing them, so both sides must go through TextFold. Links are checked
 * against sets of the ids present, which keeps dangling references out of the result. Each
 * function works from its arguments alone and keeps nothing between calls.
 */
#include "CobaltineKit/Board/FleetSummary.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "CobaltineKit/Base/TextFold.h"
#include "CobaltineKit/Board/FleetCounts.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace cobaltine::FleetSummary {

namespace {

// A folded query against a folded name: the query as a substring, or its words as the starts of as many words of
// the name in a row, so that "bo ka" finds "bob kane" but not "kane bob".
class Phrase {
public:
    explicit Phrase(const QString& folded) : m_text(folded), m_words(folded.split(QLatin1Char(' '))) {}

    bool isEmpty() const { return m_text.isEmpty(); }

    bool foundIn(const QString& name) const {
        // The substring test also finds text inside a word, as "ob" in "bob", which the
        // word-by-word test below can't.
        if (name.contains(m_text)) return true;
        const QStringList words = name.split(QLatin1Char(' '));
        // Slides the query's words along the name's words. A query with more words than the name
        // never enters the loop, so words.at(start + matched) stays in range. For "bo ka" against
        // "al bob kane", start 0 fails on "al" and start 1 matches both words.
        for (qsizetype start = 0; start + m_words.size() <= words.size(); ++start) {
            qsizetype matched = 0;
            while (matched < m_words.size() && words.at(start + matched).startsWith(m_words.at(matched))) ++matched;
            if (matched == m_words.size()) return true;
        }
        return false;
    }

private:
    QString m_text;
    QStringList m_words;
};

}  // namespace

QList<FleetMember> matching(const QList<FleetMember>& members, std::optional<FleetCategory> category,
                            const QString& query, const QList<TeamRecord>& teams) {
    const Phrase phrase(TextFold::fold(query));
    // Folded once per call rather than once per member, and only for a query that isn't blank;
    // otherwise the map stays empty and the test below never reads it.
    QHash<QUuid, QString> teamNames;
    if (!phrase.isEmpty()) {
        for (const TeamRecord& team : teams) teamNames.insert(team.id, TextFold::fold(team.name));
    }
    QList<FleetMember> result;
    for (const FleetMember& member : members) {
        // Checked before the text, so members of other categories cost no folding.
        if (category && member.category() != *category) continue;
        // A member whose teamId has no record in `teams` can still be found, but only by its own
        // name.
        const bool found =
            phrase.isEmpty() || phrase.foundIn(TextFold::fold(member.name)) ||
            (member.teamId && teamNames.contains(*member.teamId) && phrase.foundIn(teamNames.value(*member.teamId)));
        if (found) result.append(member);
    }
    return result;
}

// Shows at most two units and drops the rest without rounding: 7325 s gives "2h 2m" and 90000 s
// gives "1d 1h". An invalid date makes msecsTo return 0, hence "0s".
QString elapsed(const QDateTime& since, const QDateTime& now) {
    // Whole seconds, truncated toward zero.
    const qint64 s = std::max<qint64>(since.msecsTo(now) / 1000, 0);
    const auto n = [](qint64 value) { return QString::number(value); };
    if (s < 60) return n(s) + QLatin1Char('s');
    if (s < 3600) return n(s / 60) + QLatin1Char('m');
    if (s < 86400) return n(s / 3600) + QStringLiteral("h ") + n(s % 3600 / 60) + QLatin1Char('m');
    return n(s / 86400) + QStringLiteral("d ") + n(s % 86400 / 3600) + QLatin1Char('h');
}

QString countsLine(qint64 orchestrators, qint64 teams, const QList<FleetMember>& members) {
    // Only consoles decide this: a board with teams or orchestrators but no console gets the same
    // text.
    if (members.isEmpty()) return QStringLiteral("No consoles yet");
    QStringList parts;
    if (orchestrators >= 1)
        parts << countPhrase(orchestrators, QStringLiteral("orchestrator"), QStringLiteral("orchestrators"));
    if (teams >= 1) parts << countPhrase(teams, QStringLiteral("team"), QStringLiteral("teams"));
    parts << countPhrase(members.size(), QStringLiteral("console"), QStringLiteral("consoles"));
    // Added even at 0, unlike the orchestrator and team parts, so the line ends in "0 working"
    // when nothing runs.
    parts << QString::number(FleetCounts(members).working) + QStringLiteral(" working");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QList<FleetEdge> edges(const QList<OrchestratorRecord>& orchestrators, const QList<TeamRecord>& teams,
                       const QList<FleetMember>& members) {
    // The ids on the board, as sets, so that each link is checked by a hash lookup instead of a
    // scan of the list.
    QSet<QUuid> teamIds;
    for (const TeamRecord& team : teams) teamIds.insert(team.id);
    QSet<QUuid> consoleIds;
    for (const FleetMember& member : members) consoleIds.insert(member.id);
    QList<FleetEdge> result;
    for (const OrchestratorRecord& orchestrator : orchestrators) {
        for (const QUuid& team : orchestrator.linkedTeamIds) {
            if (teamIds.contains(team)) result.append({orchestrator.id, team, false});
        }
        for (const QUuid& console : orchestrator.linkedConsoleIds) {
            if (consoleIds.contains(console)) result.append({orchestrator.id, console, false});
        }
    }
    // Membership is stored on the console, not on the team, so these lines come from the members;
    // each adds one at most.
    for (const FleetMember& member : members) {
        if (member.teamId && teamIds.contains(*member.teamId)) result.append({*member.teamId, member.id, false});
    }
    return result;
}

}  // namespace cobaltine::FleetSummary
