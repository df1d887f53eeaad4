/*
 * Turns a transcript's tail into a short caption of the user's latest request. Control runs from
 * caption through transcriptFile, which locates the log, to build, which reads turns from its end,
 * and line, which picks and joins the requests. No state is kept between calls, and a missing
 * identity, file or request comes out as nullopt.
 */
#include "CobaltineKit/Agents/LiveCaption.h"

#include "CobaltineKit/Base/Graphemes.h"

#include <QFileInfo>

namespace cobaltine::LiveCaption {

namespace {

QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [&](qsizetype i) { return text.at(i) == u' ' || text.at(i) == u'\t'; };
    while (start < end && blank(start)) ++start;
    while (end > start && blank(end - 1)) --end;
    return text.sliced(start, end - start);
}

// The first `limit` - 1 characters, trimmed, and an ellipsis.
QString shortened(const QString& text, qsizetype limit) {
    // The ellipsis takes the last place, so a limit of 10 gives at most 9 characters plus the
    // ellipsis. Trimming keeps a cut after a word from leaving a blank before it.
    return trimSpacesAndTabs(Graphemes::prefix(text, limit - 1)) + QChar(0x2026);
}

// Expects simplified text: leading whitespace would hide a skipped prefix from startsWith.
bool isRequest(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QString& prefix : skippedPrefixes) {
        if (text.startsWith(prefix)) return false;
    }
    return true;
}

// A request long enough to stand alone: once one is found, older turns cannot change the caption.
bool isLongRequest(const DigestTurn& turn) {
    if (turn.role != DigestTurn::Role::user) return false;
    const QString text = turn.text.simplified();
    return isRequest(text) && Graphemes::count(text) >= minTurnLength;
}

}  // namespace

// A newest request of at least minTurnLength characters stands alone. A shorter one, such as
// "yes", is put behind the nearest older request that is long enough to explain it.
std::optional<QString> line(const QList<DigestTurn>& turns, int limit) {
    QStringList requests;
    for (const DigestTurn& turn : turns) {
        if (turn.role != DigestTurn::Role::user) continue;
        QString text = turn.text.simplified();
        if (isRequest(text)) requests.append(std::move(text));
    }
    if (requests.isEmpty()) return std::nullopt;

    const QString& last = requests.constLast();
    const qsizetype lastLength = Graphemes::count(last);
    QString result = last;
    if (lastLength < minTurnLength) {
        // With a single request the index starts at -1 and the loop does not run, so the short
        // request stays the caption; this needs a signed index.
        for (qsizetype i = requests.size() - 2; i >= 0; --i) {
            QString prev = requests.at(i);
            const qsizetype prevLength = Graphemes::count(prev);
            if (prevLength < minTurnLength) continue;
            // The 3 is the arrow with its two spaces. With a limit of 120 and a last request of 8,
            // the older one gets 109, and 109 + 3 + 8 fills the limit exactly.
            const qsizetype budget = std::max<qsizetype>(limit - lastLength - 3, minTurnLength);
            if (prevLength > budget) prev = shortened(prev, budget);
            result = prev + QStringLiteral(" \u2192 ") + last;
            break;
        }
    }
    // Still needed for a long request standing alone, or when a small limit made the budget fall
    // back to minTurnLength.
    if (Graphemes::count(result) > limit) result = shortened(result, limit);
    return result;
}

std::optional<QString> build(AgentKind agent, const QString& transcript, qint64 size) {
    for (const qint64 tailSize : tailSizes) {
        // A file no larger than the first tail size was already covered by it, so a second read
        // would find nothing more.
        if (tailSize != tailSizes.front() && size <= tailSizes.front()) break;
        const std::optional<QByteArray> tail = TranscriptDigest::readTail(transcript, tailSize);
        const auto reader = agent == AgentKind::codex ? TranscriptDigest::codexTurn : TranscriptDigest::claudeTurn;
        const QList<DigestTurn> turns = TranscriptDigest::turnsFromEnd(tail, reader, isLongRequest);
        if (auto caption = line(turns, maxLength)) return caption;
    }
    return std::nullopt;
}

std::optional<QString> transcriptFile(AgentKind agent, const QString& sessionId, const QString& claudeProjectsDir,
                                      const QString& codexSessionsRoot, const RolloutLookup& findCodexRollout) {
    switch (agent) {
    case AgentKind::claude: return TranscriptDigest::findClaudeTranscript(sessionId, claudeProjectsDir);
    case AgentKind::codex: return findCodexRollout ? findCodexRollout(sessionId, codexSessionsRoot) : std::nullopt;
    case AgentKind::zsh: break;
    }
    return std::nullopt;
}

std::optional<QString> caption(AgentKind agent, const std::optional<QString>& sessionId,
                               const QString& claudeProjectsDir, const QString& codexSessionsRoot,
                               const RolloutLookup& findCodexRollout) {
    if (agent == AgentKind::zsh || !sessionId || sessionId->isEmpty()) return std::nullopt;
    const auto file = transcriptFile(agent, *sessionId, claudeProjectsDir, codexSessionsRoot, findCodexRollout);
    if (!file) return std::nullopt;
    const QFileInfo info(*file);
    return build(agent, *file, info.exists() ? info.size() : 0);
}

}  // namespace cobaltine::LiveCaption
