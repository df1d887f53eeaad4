#pragma once

#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Records/ConsoleState.h"
#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace cobaltine {

struct Workspace;

// What a new team should hold.
struct TeamRequest {
    QString name;  // may be blank
    TeamRole role = TeamRole::general;
    QList<TeamSeat> seats;  // one console per seat, in launch order

    bool operator==(const TeamRequest&) const = default;
};

// How a team's cards sit in rows under a header band, inside the team's frame. Board coordinates:
// y grows downward, so the header lies above the cards.
namespace TeamLayout {

inline constexpr int maxCards = 12;
inline constexpr qreal gap = 24;           // between neighbouring cards, across and down
inline constexpr qreal inset = 20;         // between the frame and the cards, on every side
inline constexpr qreal headerHeight = 34;  // above the cards, on top of the inset

// Cards per row, top row first: 1; 2; 3; 2,2; 3,2; 3,3; 3,3,1; 3,3,2; 3,3,3; 4,3,3; 4,4,3; 4,4,4.
// Zero cards get one slot and more than twelve get twelve.
QList<int> rows(qsizetype count);

// The block of cards: as wide as the longest row and as high as all rows, with gaps between.
QSizeF cardsSize(qsizetype count, const QSizeF& card);

// The card frames in reading order, each row centred under the widest; no rounding.
QList<QRectF> cardFrames(qsizetype count, const QSizeF& card, const QPointF& topLeft);

// The team frame around the cards: grown by the inset, and by the header band at the top.
std::optional<QRectF> frame(const QList<QRectF>& cardFrames);

// The team whose frame holds the card's centre (minimum edges inside, maximum edges outside); where
// frames overlap, the one listed later wins.
std::optional<QUuid> team(const QRectF& card, const QList<QPair<QUuid, QRectF>>& teams);

// "API · 1 working · 2 waiting · 1 idle · 1 paused · 1 stopped": the name upper-cased and the counts
// that are above 0. `paused` counts members that are paused among the ready ones.
QString summary(const QString& name, const QList<ConsoleState>& states, qsizetype paused);

}  // namespace TeamLayout

// A new team and its consoles, ready to be added to the board.
struct TeamPlan {
    TeamRecord team;
    QList<ConsoleRecord> consoles;  // in seat order
};

// Turns a request into a team placed in a free spot of a board. Pure: changes nothing, starts nothing.
namespace TeamPlanner {

// Cards of a planned team, whatever the card-size preference says.
inline constexpr QSizeF cardSize(640, 420);

// At most twelve seats; the frame keeps clear of the board's consoles, teams and orchestrators,
// near `point` or on screen when `visible` is given, and inside the board. Consoles get the next
// default names and the colours after the board's existing consoles (`colors` should not be empty).
TeamPlan plan(const TeamRequest& request, const Workspace& workspace, const std::optional<QRectF>& visible,
              const QString& cwd, const QPointF& point, const QStringList& colors, const QDateTime& now);

// `name` when it is free, else the first free one of "name 2", "name 3", ... (exact comparison).
QString uniqueName(const QString& name, const QStringList& taken);

}  // namespace TeamPlanner

}  // namespace cobaltine
