#pragma once

#include <QString>
#include <QtGlobal>

namespace cobaltine {

// One colour: 0xRRGGBB (the top byte is dropped) and an opacity from 0 to 1.
struct RGB {
    quint32 hex = 0;
    double alpha = 1.0;

    constexpr RGB() = default;
    constexpr explicit RGB(quint32 value, double opacity = 1.0) : hex(value & 0xFFFFFFu), alpha(opacity) {}

    constexpr RGB withAlpha(double opacity) const { return RGB(hex, opacity); }

    // "#rrggbb", followed by "@0.30" style opacity only when it is below 1.
    QString description() const;

    // Channel bytes divided by 255.
    double red() const { return double((hex >> 16) & 0xFFu) / 255.0; }
    double green() const { return double((hex >> 8) & 0xFFu) / 255.0; }
    double blue() const { return double(hex & 0xFFu) / 255.0; }

    // WCAG 2 relative luminance and contrast ratio; opacity plays no part.
    double luminance() const;
    double contrast(const RGB& other) const;

    friend constexpr bool operator==(const RGB&, const RGB&) = default;
};

size_t qHash(const RGB& colour, size_t seed = 0) noexcept;

}  // namespace cobaltine
