/*
 * Formats and hashes a colour, and derives its luminance and contrast from linearised channels.
 */
#include "CobaltineKit/Prefs/RGB.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace cobaltine {

QString RGB::description() const {
    QString text = QString::asprintf("#%06x", unsigned(hex));
    if (alpha < 1.0) text += QString::asprintf("@%.2f", alpha);
    return text;
}

static double linearised(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RGB::luminance() const {
    return 0.2126 * linearised(red()) + 0.7152 * linearised(green()) + 0.0722 * linearised(blue());
}

double RGB::contrast(const RGB& other) const {
    const double a = luminance();
    const double b = other.luminance();
    // Taking the larger luminance first makes the ratio symmetric and at least 1; black against
    // white gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Hashes the same two fields that equality compares.
size_t qHash(const RGB& colour, size_t seed) noexcept { return qHashMulti(seed, colour.hex, colour.alpha); }

}  // namespace cobaltine
