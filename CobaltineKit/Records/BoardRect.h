#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QRectF>

namespace cobaltine {

// A rectangle in board coordinates: the frame of every card, team and orchestrator. No invariant
// is enforced on the numbers. All four members are required numbers when read.
struct BoardRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    JSONValue::Object extra;  // members this version does not know, written back unchanged

    // The rectangle's minimum corner and size, with no extra members.
    static BoardRect fromRect(const QRectF& rect);
    QRectF rect() const { return QRectF(x, y, w, h); }
    // A copy moved and sized to `rect` that keeps the extra members.
    BoardRect withRect(const QRectF& rect) const;

    static const QSet<QString>& knownKeys();  // "x", "y", "w", "h"
    static JsonResult<BoardRect> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const BoardRect&) const = default;
};

}  // namespace cobaltine
