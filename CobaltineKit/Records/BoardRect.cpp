/*
 * Converts board rectangles between QRectF, the record and JSON, carrying unknown members along in
 * extra.
 */
#include "CobaltineKit/Records/BoardRect.h"

namespace cobaltine {

const QSet<QString>& BoardRect::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w"), QStringLiteral("h")};
    return keys;
}

BoardRect BoardRect::fromRect(const QRectF& rect) {
    // A negative width or height is turned positive by moving the corner: x 10, y 10, width -4,
    // height 6 becomes x 6, y 10, width 4, height 6.
    const QRectF r = rect.normalized();
    return BoardRect{r.x(), r.y(), r.width(), r.height(), {}};
}

BoardRect BoardRect::withRect(const QRectF& rect) const {
    BoardRect copy = fromRect(rect);
    // fromRect leaves extra empty, so without this line moving a card would drop its unknown
    // members at the next write.
    copy.extra = extra;
    return copy;
}

JsonResult<BoardRect> BoardRect::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    BoardRect rect;
    rect.x = in.required<double>(u"x");
    rect.y = in.required<double>(u"y");
    rect.w = in.required<double>(u"w");
    rect.h = in.required<double>(u"h");
    rect.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(rect));
}

JsonResult<QJsonObject> BoardRect::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put(u"x", x);
    out.put(u"y", y);
    out.put(u"w", w);
    out.put(u"h", h);
    return out.finish();
}

}  // namespace cobaltine
