#pragma once

// Pixel checks for tests that look at what was painted.

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdlib>

namespace testsupport {

// How far apart two colours are: the sum of their channels' differences.
inline int colourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Whether some pixel of `area` (clipped to the image) is within `tolerance` of `colour`.
inline bool areaHolds(const QImage& image, const QRect& area, QRgb colour, int tolerance = 60) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && colourDistance(image.pixel(x, y), colour) <= tolerance) return true;
    return false;
}

}  // namespace testsupport
