/*
 * Turns bundled SVG drawings into tinted images and paints them. `paint` works out how many device
 * pixels the target rectangle covers and asks `image` for that size; `image` answers from a cache
 * or renders the SVG text that `drawing` keeps. Both caches are function-level statics without a
 * lock, so calls must stay on one thread.
 */
#include "Mirvel/Widgets/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Resources of a static library are registered by hand, outside any namespace.
static void registerIconResources() { Q_INIT_RESOURCE(icons); }

namespace mirvel::Icons {

namespace {

// Identifies a rendered image: the same icon at another pixel size or tint, opacity included, is a
// separate entry.
struct Key {
    Icon icon;
    QSize pixels;
    QRgb colour;
    friend bool operator==(const Key&, const Key&) = default;
    friend size_t qHash(const Key& key, size_t seed = 0) {
        return qHashMulti(seed, int(key.icon), key.pixels.width(), key.pixels.height(), key.colour);
    }
};

constexpr qsizetype kMaxImages = 512;

QHash<Key, QImage>& cache() {
    static QHash<Key, QImage> images;
    return images;
}

// The drawing's text, read once; a renderer is made only when an image is missing from the cache, so no
// renderer outlives the application.
const QByteArray& drawing(Icon icon) {
    // The static initialiser registers the resources exactly once, before the first file is
    // opened; the resource paths would not resolve without it.
    static const bool registered = (registerIconResources(), true);
    Q_UNUSED(registered);
    static QHash<int, QByteArray> drawings;
    QByteArray& found = drawings[int(icon)];
    // Empty text counts as not loaded, so a failed read is tried again on the next request.
    if (found.isEmpty()) {
        QFile file(resourcePath(icon));
        if (file.open(QIODevice::ReadOnly)) found = file.readAll();
    }
    return found;
}

}  // namespace

QString resourcePath(Icon icon) {
    switch (icon) {
    case Icon::sun: return QStringLiteral(":/icons/sun.svg");
    case Icon::codeBrackets: return QStringLiteral(":/icons/code-brackets.svg");
    case Icon::terminal: return QStringLiteral(":/icons/terminal.svg");
    case Icon::chevronDown: return QStringLiteral(":/icons/chevron-down.svg");
    case Icon::viewfinder: return QStringLiteral(":/icons/viewfinder.svg");
    case Icon::arrowClockwise: return QStringLiteral(":/icons/arrow-clockwise.svg");
    case Icon::duplicate: return QStringLiteral(":/icons/duplicate.svg");
    case Icon::xmark: return QStringLiteral(":/icons/xmark.svg");
    case Icon::clockArrow: return QStringLiteral(":/icons/clock-arrow.svg");
    case Icon::folder: return QStringLiteral(":/icons/folder.svg");
    case Icon::plus: return QStringLiteral(":/icons/plus.svg");
    case Icon::circleLeftHalfFilled: return QStringLiteral(":/icons/circle-lefthalf-filled.svg");
    case Icon::squareGrid3x3: return QStringLiteral(":/icons/square-grid-3x3.svg");
    case Icon::sparkles: return QStringLiteral(":/icons/sparkles.svg");
    case Icon::arrowDownCircle: return QStringLiteral(":/icons/arrow-down-circle.svg");
    }
    return {};
}

QImage image(Icon icon, QSize pixels, const QColor& colour) {
    pixels = pixels.expandedTo(QSize(1, 1));
    const Key key{icon, pixels, colour.rgba()};
    if (const auto found = cache().constFind(key); found != cache().constEnd()) return *found;
    // A full cache is emptied outright rather than trimmed, which bounds it at 512 images, for
    // instance while zooming produces ever new sizes.
    if (cache().size() >= kMaxImages) cache().clear();
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; they must be transparent, since the tinting below
    // keeps whatever alpha it finds.
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(drawing(icon)).render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // The drawing's own colour is replaced by the tint; its coverage stays.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(result.rect(), colour);
    p.end();
    cache().insert(key, result);
    return result;
}

void paint(QPainter& painter, Icon icon, const QRectF& rect, const QColor& colour) {
    if (rect.isEmpty()) return;
    const QTransform& device = painter.deviceTransform();
    // The length of the transformed horizontal unit vector, so rotation does not alter the scale.
    // It serves both axes, and the floor of 0.01 keeps it above zero.
    const qreal scale = std::max<qreal>(std::hypot(device.m11(), device.m12()), 0.01);
    // Rounded up so the image is not short of pixels: 14 units at scale 1.25 give 17.5, hence 18.
    const QSize pixels(int(std::ceil(rect.width() * scale)), int(std::ceil(rect.height() * scale)));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image(icon, pixels, colour));
    painter.restore();
}

}  // namespace mirvel::Icons
