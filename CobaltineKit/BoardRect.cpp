/*
 * Reads and writes a rectangle as a JSON object, with members outside the four known keys carried
 * along in extra.
 */
#include "CobaltineKit/BoardRect.h"

namespace cobaltine {

const QSet<QString>& BoardRect::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w"),
                                    QStringLiteral("h")};
    return keys;
}

JsonResult<BoardRect> BoardRect::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    BoardRect rect;
    rect.x = in.required<double>("x");
    rect.y = in.required<double>("y");
    rect.w = in.required<double>("w");
    rect.h = in.required<double>("h");
    // Whatever knownKeys omits is collected here, so a field added to the struct needs its key
    // there too.
    rect.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(rect));
}

JsonResult<QJsonObject> BoardRect::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put("x", x);
    out.put("y", y);
    out.put("w", w);
    out.put("h", h);
    return out.finish();
}

}  // namespace cobaltine
