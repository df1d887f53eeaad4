/*
 * Draws a card's shadow by stretching the edges of one cached, pre-blurred image. paint rounds
 * radius and blur up to whole numbers and asks slices for the image, which makeSlices builds on a
 * miss by drawing a rounded rect as a mask, blurring it with boxPass and colouring it. makeSlices
 * and paint must agree on cornerSide and on the reach of twice the blur, or the slices are cut in
 * the wrong places.
 */
#include "Mirvel/Cards/CardShadow.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace mirvel::CardShadow {

namespace {

// Whole numbers only, so radii or blurs that round up to the same value share one image.
struct Key {
    int radius;
    int blur;
    QRgb colour;
    friend bool operator==(const Key&, const Key&) = default;
    friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.radius, key.blur, key.colour); }
};

// One pass of a box blur of `radius` along rows (step 1) or columns (step = width) of an 8-bit mask.
void boxPass(std::vector<int>& values, int length, int lines, int along, int across, int radius) {
    // The line is copied first because values is overwritten in place while the running sum still
    // needs the old numbers.
    std::vector<int> line(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(l * across + i * along)];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            values[static_cast<std::size_t>(l * across + i * along)] = sum / window;
            // The window slides by one: the sum drops the value leaving on the left and adds the
            // one entering on the right, so the cost does not grow with the radius.
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < length) sum += line[static_cast<std::size_t>(in)];
        }
    }
}

// The side of a corner slice: the shadow's reach and the corner's radius.
int cornerSide(int radius, int blur) { return 2 * blur + radius + 1; }

// Four corner slices round a 2-pixel middle, holding the blurred rounded rect, in `colour`.
QImage makeSlices(int radius, int blur, const QColor& colour) {
    // Radius 8 and blur 12 give a reach of 24, corners of 33 and a side of 68, with a rounded rect
    // 20 wide in the middle.
    const int reach = 2 * blur;
    const int side = 2 * cornerSide(radius, blur) + 2;
    QImage mask(side, side, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The enclosing block ends the painter before the mask's pixels are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(reach, reach, side - 2 * reach, side - 2 * reach), radius, radius);
    }
    std::vector<int> values(static_cast<std::size_t>(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) values[static_cast<std::size_t>(y * side + x)] = mask.constScanLine(y)[x];
    // Three box passes each way come close to a Gaussian of about half the blur.
    const int box = std::max(1, blur / 3);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(values, side, side, 1, side, box);
        boxPass(values, side, side, side, 1, box);
    }
    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // Premultiplied pixels need their colour scaled by the final alpha: mask 128 with
            // colour alpha 100 gives 50, and a red of 200 is then stored as 39.
            const int a = values[static_cast<std::size_t>(y * side + x)] * colour.alpha() / 255;
            line[x] = qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
        }
    }
    return result;
}

const QImage& slices(int radius, int blur, const QColor& colour) {
    static QHash<Key, QImage> cache;
    const Key key{radius, blur, colour.rgba()};
    auto found = cache.find(key);
    if (found == cache.end()) {
        // The cache is emptied whole once it holds 17 images. The returned reference is therefore
        // good only until the next call, and paint uses it at once.
        if (cache.size() > 16) cache.clear();
        found = cache.insert(key, makeSlices(radius, blur, colour));
    }
    return *found;
}

}  // namespace

qreal reach(qreal blur) { return 2 * std::ceil(blur); }

void paint(QPainter& painter, const QRectF& rect, qreal radius, qreal blur, const QColor& colour, bool smooth) {
    const int r = int(std::ceil(radius));
    const int b = int(std::ceil(blur));
    const QImage& image = slices(r, b, colour);
    const qreal side = image.width();
    const qreal c = cornerSide(r, b);
    const QRectF outer = rect.adjusted(-2 * b, -2 * b, 2 * b, 2 * b);
    // Corners are not shrunk, so a rect too small for two of them gets no shadow: with radius 8
    // and blur 12, anything under 18 wide or high.
    if (outer.width() < 2 * c || outer.height() < 2 * c) return;
    const qreal midW = outer.width() - 2 * c;
    const qreal midH = outer.height() - 2 * c;
    // The 2-pixel middle of the image, which is stretched to fill the edges.
    const qreal srcMid = side - 2 * c;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    const auto part = [&](qreal x, qreal y, qreal w, qreal h, qreal sx, qreal sy, qreal sw, qreal sh) {
        painter.drawImage(QRectF(x, y, w, h), image, QRectF(sx, sy, sw, sh));
    };
    const qreal l = outer.left();
    const qreal t = outer.top();
    const qreal rgt = outer.right() - c;
    const qreal btm = outer.bottom() - c;
    // Corners are drawn at their own size; the edges after them stretch along one direction only.
    part(l, t, c, c, 0, 0, c, c);
    part(rgt, t, c, c, side - c, 0, c, c);
    part(l, btm, c, c, 0, side - c, c, c);
    part(rgt, btm, c, c, side - c, side - c, c, c);
    part(l + c, t, midW, c, c, 0, srcMid, c);
    part(l + c, btm, midW, c, c, side - c, srcMid, c);
    part(l, t + c, c, midH, 0, c, c, srcMid);
    part(rgt, t + c, c, midH, side - c, c, c, srcMid);
    // The middle lies under the card itself: not drawn.
    painter.restore();
}

}  // namespace mirvel::CardShadow
