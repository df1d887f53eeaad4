#pragma once

#include "CobaltineKit/Prefs/ThemePalette.h"

#include <QString>

#include <optional>
#include <vector>

namespace cobaltine {

// The built-in themes, five dark then three light. Built once on first use (from any thread) and
// never changed.
class ThemeCatalog {
public:
    static inline const QString defaultDarkID = QStringLiteral("ferrolumine-dark");
    static inline const QString defaultLightID = QStringLiteral("ferrolumine-light");

    static const std::vector<ThemePalette>& all();
    static const std::vector<ThemePalette>& dark();
    static const std::vector<ThemePalette>& light();

    // Whether a theme has exactly this id (case-sensitive) and this darkness.
    static bool contains(const QString& id, bool dark);

    // The theme with this id and darkness; the default theme of that darkness when there is none.
    static const ThemePalette& palette(const std::optional<QString>& id, bool dark);
};

}  // namespace cobaltine
