#pragma once

#include "CobaltineKit/JSONCoding.h"

namespace cobaltine {

// A rectangle in board coordinates: the frame of every card, team and orchestrator. No invariant
// is enforced on the numbers. All four members are required numbers when read.
struct BoardRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    JSONValue::Object extra;  // members this version does not know, written back unchanged

    static const QSet<QString>& knownKeys();  // "x", "y", "w", "h"
    static JsonResult<BoardRect> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const BoardRect&) const = default;
};

}  // namespace cobaltine
