/*
 * Lays out a team's cards in centred rows and plans a new team with its consoles on an existing
 * board. The layout functions share one row table and one set of margins, so size, card positions
 * and frame agree. plan() first works out the size the team needs, then finds a spot for it,
 * places the cards inside, fills in a console per seat and finally derives the frame from the
 * cards. The result is only returned; adding it to the workspace is left to the caller.
 */
#include "CobaltineKit/Board/TeamPlanner.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/CardGeometry.h"
#include "CobaltineKit/Board/NameAllocator.h"
#include "CobaltineKit/Records/Workspace.h"

#include <QSet>

#include <algorithm>

namespace cobaltine {

namespace TeamLayout {

namespace {

// The longest row, 1 for none.
int widest(const QList<int>& pattern) {
    return pattern.isEmpty() ? 1 : *std::max_element(pattern.cbegin(), pattern.cend());
}

// Gaps lie only between cards: three cards of width 640 take 3 * 640 + 2 * 24 = 1968.
qreal span(int cards, qreal size) { return size * cards + gap * (cards - 1); }

}  // namespace

QList<int> rows(qsizetype count) {
    static const QList<int> patterns[] = {
        {1}, {1}, {2}, {3}, {2, 2}, {3, 2}, {3, 3}, {3, 3, 1}, {3, 3, 2}, {3, 3, 3}, {4, 3, 3}, {4, 4, 3}, {4, 4, 4},
    };
    // The count is the index, so the table needs maxCards + 1 entries, and raising maxCards means
    // adding patterns. Entry 0 equals entry 1, which gives an empty team one slot.
    return patterns[std::clamp<qsizetype>(count, 0, maxCards)];
}

QSizeF cardsSize(qsizetype count, const QSizeF& card) {
    const QList<int> pattern = rows(count);
    return QSizeF(span(widest(pattern), card.width()), span(int(pattern.size()), card.height()));
}

// For five cards of 640 x 420 the rows are 3 and 2. The block is 1968 wide and the second row
// 1304, so that row starts (1968 - 1304) / 2 = 332 to the right and 420 + 24 = 444 down. A count
// of 0 still yields one frame.
QList<QRectF> cardFrames(qsizetype count, const QSizeF& card, const QPointF& topLeft) {
    const QList<int> pattern = rows(count);
    const qreal blockWidth = span(widest(pattern), card.width());
    QList<QRectF> frames;
    for (qsizetype row = 0; row < pattern.size(); ++row) {
        const int cards = pattern.at(row);
        const qreal start = topLeft.x() + (blockWidth - span(cards, card.width())) * 0.5;
        const qreal y = topLeft.y() + (card.height() + gap) * qreal(row);
        for (int j = 0; j < cards; ++j) frames.append(QRectF(QPointF(start + (card.width() + gap) * j, y), card));
    }
    return frames;
}

std::optional<QRectF> frame(const QList<QRectF>& cardFrames) {
    if (cardFrames.isEmpty()) return std::nullopt;
    // By edges, so that a card of no size still widens the union.
    const QRectF first = cardFrames.first().normalized();
    qreal left = first.left(), top = first.top(), right = first.right(), bottom = first.bottom();
    for (const QRectF& card : cardFrames) {
        const QRectF r = card.normalized();
        left = std::min(left, r.left());
        top = std::min(top, r.top());
        right = std::max(right, r.right());
        bottom = std::max(bottom, r.bottom());
    }
    // The top edge rises by the header as well as the inset; the other three move by the inset
    // alone.
    return QRectF(QPointF(left - inset, top - inset - headerHeight), QPointF(right + inset, bottom + inset));
}

std::optional<QUuid> team(const QRectF& card, const QList<QPair<QUuid, QRectF>>& teams) {
    const QPointF centre = card.center();
    // Walks backwards so that the first hit is the team listed last.
    for (auto it = teams.crbegin(); it != teams.crend(); ++it) {
        const QRectF r = it->second.normalized();
        // Half-open on both axes, so a centre on the edge shared by two adjoining frames belongs
        // to just one of them, the right or the lower.
        if (centre.x() >= r.left() && centre.x() < r.right() && centre.y() >= r.top() && centre.y() < r.bottom())
            return it->first;
    }
    return std::nullopt;
}

QString summary(const QString& name, const QList<ConsoleState>& states, qsizetype paused) {
    qsizetype working = 0, waiting = 0, ready = 0, stopped = 0;
    for (const ConsoleState state : states) {
        switch (state) {
        case ConsoleState::working: ++working; break;
        case ConsoleState::needsYou:
        case ConsoleState::error: ++waiting; break;
        case ConsoleState::ready: ++ready; break;
        case ConsoleState::exited: ++stopped; break;
        }
    }
    QStringList parts{name.toUpper()};
    const auto add = [&](qsizetype count, const char* word) {
        if (count > 0) parts.append(QString::number(count) + QLatin1Char(' ') + QLatin1String(word));
    };
    add(working, "working");
    add(waiting, "waiting");
    // Paused consoles are expected to be in the ready count and are taken out here: 3 ready with 1
    // paused gives "2 idle" and "1 paused". If `paused` exceeds the ready count, the negative
    // result is dropped by add().
    add(ready - paused, "idle");
    add(paused, "paused");
    add(stopped, "stopped");
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace TeamLayout

namespace TeamPlanner {

QString uniqueName(const QString& name, const QStringList& taken) {
    const QSet<QString> names(taken.cbegin(), taken.cend());
    QString candidate = name;
    // The number is always added to the original name, so candidates don't pile up suffixes; a
    // taken "Team 2" passed in as `name` becomes "Team 2 2". The loop ends because `taken` is
    // finite.
    for (qsizetype n = 2; names.contains(candidate); ++n) candidate = name + QLatin1Char(' ') + QString::number(n);
    return candidate;
}

TeamPlan plan(const TeamRequest& request, const Workspace& workspace, const std::optional<QRectF>& visible,
              const QString& cwd, const QPointF& point, const QStringList& colors, const QDateTime& now) {
    // Seats past the twelfth are dropped, which keeps n within what the row table can lay out.
    const QList<TeamSeat> seats = request.seats.mid(0, TeamLayout::maxCards);
    const qsizetype n = seats.size();

    const QSizeF cards = TeamLayout::cardsSize(std::max<qsizetype>(n, 1), cardSize);
    // The outer size, margins and header included, since that is what must fit on the board. One
    // seat needs 640 + 40 = 680 by 420 + 40 + 34 = 494.
    const QSizeF frameSize(cards.width() + 2 * TeamLayout::inset,
                           cards.height() + 2 * TeamLayout::inset + TeamLayout::headerHeight);

    QList<QRectF> occupied;
    occupied.reserve(workspace.consoles.size() + workspace.teams.size() + workspace.orchestrators.size());
    for (const ConsoleRecord& console : workspace.consoles) occupied.append(console.frame.rect());
    for (const TeamRecord& team : workspace.teams) occupied.append(team.frame.rect());
    for (const OrchestratorRecord& orchestrator : workspace.orchestrators) occupied.append(orchestrator.frame.rect());

    const QRectF spot =
        BoardBounds::clamp(CardGeometry::place(occupied, visible, frameSize, point), BoardBounds::rect());
    // Shifts the cards by the same inset and header that frame() adds back below, so the final
    // team frame starts at the spot's corner again.
    const QList<QRectF> cardFrames = TeamLayout::cardFrames(
        n, cardSize, spot.topLeft() + QPointF(TeamLayout::inset, TeamLayout::inset + TeamLayout::headerHeight));

    TeamPlan result;
    // Made before the consoles, because each of them stores it as its teamId.
    result.team.id = QUuid::createUuid();

    QStringList takenNames;
    for (const ConsoleRecord& console : workspace.consoles) takenNames.append(console.name);
    for (qsizetype k = 0; k < n; ++k) {
        const TeamSeat& seat = seats.at(k);
        ConsoleRecord console;
        console.id = QUuid::createUuid();
        console.agent = seat.agent;
        console.name = NameAllocator::nextName(takenNames);
        // Names given out in this loop count as taken too; otherwise all seats would get the same
        // one.
        takenNames.append(console.name);
        // Colours continue after the board's consoles; without a palette the record's default stands.
        if (!colors.isEmpty()) console.colorDot = colors.at((workspace.consoles.size() + k) % colors.size());
        console.frame = BoardRect::fromRect(cardFrames.at(k));
        console.cwd = cwd;
        console.permissionMode = seat.permissionMode;
        console.createdAt = now;
        console.lastState = ConsoleState::ready;
        console.teamId = result.team.id;
        result.consoles.append(std::move(console));
    }

    QStringList teamNames;
    for (const TeamRecord& team : workspace.teams) teamNames.append(team.name);
    // Trimming only tests for a blank name; any other name keeps its outer spaces.
    const QString wished = request.name.trimmed().isEmpty() ? QStringLiteral("Team") : request.name;
    result.team.name = uniqueName(wished, teamNames);
    result.team.role = request.role;
    // With no seats, cardFrames still holds the one empty slot, so the team gets a frame of
    // single-card size.
    result.team.frame = BoardRect::fromRect(TeamLayout::frame(cardFrames).value_or(spot));
    result.team.createdAt = now;
    return result;
}

}  // namespace TeamPlanner

}  // namespace cobaltine
