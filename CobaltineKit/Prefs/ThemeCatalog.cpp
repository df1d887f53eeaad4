/*
 * Holds the built-in themes as literal tables and finds them by id and darkness. build passes each
 * row through theme to make a ThemePalette, and all keeps the resulting list for the whole run.
 * dark and light keep filtered copies of that list, so their elements are separate objects from
 * those that palette returns, though equal in content. Lookups search the full list and compare
 * the darkness as well as the id.
 */
#include "CobaltineKit/Prefs/ThemeCatalog.h"

#include <algorithm>
#include <array>

namespace cobaltine {

namespace {

// Filled by position from the rows in build, so the field order here is the order of the numbers
// there. Nearly all fields have the same type, so swapping two of them still compiles and silently
// swaps colours.
struct Chrome {
    quint32 canvas, gridDot, card, hairline, text;
    double textDimAlpha;
    quint32 accent, onAccent, brand, onBrand, claude, codex, shell, needsYou, error, live;
};

// Turns one table row into a palette. The colours go through the RGB constructor, which leaves
// their opacity at 1.0; the terminal's own background and foreground come as separate arguments
// because they belong to the nested terminal palette.
ThemePalette theme(const char* id, const char* name, bool isDark, const Chrome& c, quint32 background,
                   quint32 foreground, const std::array<quint32, 16>& ansi) {
    ThemePalette p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromLatin1(name);
    p.isDark = isDark;
    p.canvas = RGB(c.canvas);
    p.gridDot = RGB(c.gridDot);
    p.card = RGB(c.card);
    p.hairline = RGB(c.hairline);
    p.text = RGB(c.text);
    // Stored as a bare opacity and not as a colour: textDim applies it to the text colour when
    // asked, so the two cannot drift apart.
    p.textDimAlpha = c.textDimAlpha;
    p.accent = RGB(c.accent);
    p.onAccent = RGB(c.onAccent);
    p.brand = RGB(c.brand);
    p.onBrand = RGB(c.onBrand);
    p.claude = RGB(c.claude);
    p.codex = RGB(c.codex);
    p.shell = RGB(c.shell);
    p.needsYou = RGB(c.needsYou);
    p.error = RGB(c.error);
    p.live = RGB(c.live);
    p.terminal.background = RGB(background);
    p.terminal.foreground = RGB(foreground);
    // Both arrays have 16 entries, so the index stays in bounds and the ANSI order of the row is
    // kept.
    for (size_t i = 0; i < ansi.size(); ++i) p.terminal.ansi[i] = RGB(ansi[i]);
    return p;
}

// The order of the rows is the order callers see in all, dark and light. Each row needs its full
// 16 ANSI colours, since a shorter list compiles and leaves the rest black. The ids of the two
// default themes must stay in the table, because palette relies on finding them.
std::vector<ThemePalette> build() {
    // Chrome: canvas, gridDot, card, hairline, text, textDimAlpha, accent, onAccent, brand, onBrand,
    // claude, codex, shell, needsYou, error, live; then the terminal's background, foreground and ANSI colours.
    return {
        theme("ferrolumine-dark", "FerroLUMINE Dark", true,
              {0x1D1D1F, 0x2C2C30, 0x26262A, 0x37373D, 0xF5F5F7, 0.55, 0x9B6FD6, 0xFFFFFF, 0x7227B8, 0xFFFFFF, 0xC8402E,
               0x3F8FE0, 0x6B6B72, 0xF2B33D, 0xE5484D, 0x46C46A},
              0x161618, 0xF5F5F7,
              {0x3A3A40, 0xE5484D, 0x46C46A, 0xF2B33D, 0x4A96E6, 0xA77DDF, 0x4FC3D0, 0xD1D1D6, 0x6B6B72, 0xFF6B6F,
               0x6FDC8C, 0xFFD166, 0x74B0F2, 0xC4A2F0, 0x7DD8E0, 0xF5F5F7}),
        theme("midnight", "Midnight", true,
              {0x0E1320, 0x1B2234, 0x151B2B, 0x253047, 0xE6ECF5, 0.55, 0x4FD1C5, 0x0A0E18, 0x0F766E, 0xFFFFFF, 0xD9573F,
               0x4B98EC, 0x6B7590, 0xF2B33D, 0xF0616A, 0x5BD38A},
              0x0A0E18, 0xD6DEEB,
              {0x2A3346, 0xF0616A, 0x5BD38A, 0xF2C14E, 0x5AA2F0, 0xB28CF0, 0x4FD1C5, 0xC9D3E3, 0x5B6880, 0xFF7F86,
               0x7FE3A6, 0xFFD47A, 0x82BBFF, 0xC9A8FF, 0x7FE6DC, 0xE6ECF5}),
        theme("graphite", "Graphite", true,
              {0x232325, 0x353538, 0x2E2E31, 0x46464B, 0xF2F2F5, 0.55, 0xE5E5EA, 0x1B1B1D, 0x5A5A60, 0xFFFFFF, 0xD9573F,
               0x3F8FE0, 0x7A7A82, 0xF2B33D, 0xE5484D, 0x46C46A},
              0x1B1B1D, 0xDCDCE0,
              {0x3C3C40, 0xE5484D, 0x46C46A, 0xF2B33D, 0x4A96E6, 0xB083E0, 0x4FC3D0, 0xD4D4D9, 0x6E6E75, 0xFF6B6F,
               0x6FDC8C, 0xFFD166, 0x74B0F2, 0xC8A6F0, 0x7DD8E0, 0xF2F2F5}),
        theme("forest", "Forest", true,
              {0x121A15, 0x1F2D24, 0x18221C, 0x2A3A30, 0xE8F1EB, 0.55, 0x8FD8C8, 0x0D1410, 0x1F6F5C, 0xFFFFFF, 0xD9573F,
               0x4B98EC, 0x6B7D71, 0xF2B33D, 0xF0616A, 0x6FD08C},
              0x0D1410, 0xD5E3D9,
              {0x2A3A30, 0xF0616A, 0x6FD08C, 0xE9C46A, 0x5AA2F0, 0xC08FD9, 0x8FD8C8, 0xCFDCD3, 0x5D7365, 0xFF7F86,
               0x93E3AA, 0xF4D58D, 0x82BBFF, 0xD6ADEB, 0xB0E8DC, 0xE8F1EB}),
        theme("high-contrast", "High Contrast", true,
              {0x000000, 0x262626, 0x0A0A0A, 0x8A8A8A, 0xFFFFFF, 0.75, 0xC99BFF, 0x000000, 0xC99BFF, 0x000000, 0xFF6A4D,
               0x5AAAFF, 0xA0A0A0, 0xFFD23F, 0xFF5C66, 0x4DFF88},
              0x000000, 0xFFFFFF,
              {0x4D4D4D, 0xFF5C66, 0x4DFF88, 0xFFD23F, 0x5AAAFF, 0xD9A6FF, 0x4DE8FF, 0xE6E6E6, 0x8A8A8A, 0xFF8A91,
               0x8AFFB0, 0xFFE27A, 0x8CC4FF, 0xE8C7FF, 0x8AF0FF, 0xFFFFFF}),
        theme("ferrolumine-light", "FerroLUMINE Light", false,
              {0xF5F5F7, 0xD6D6DC, 0xFFFFFF, 0xD2D2D7, 0x1D1D1F, 0.55, 0x7227B8, 0xFFFFFF, 0x7227B8, 0xFFFFFF, 0xB8361F,
               0x1F6FC8, 0x6B6B72, 0xA86F0A, 0xC9343A, 0x1F8F45},
              0xFBFBFD, 0x1D1D1F,
              {0x1D1D1F, 0xC9343A, 0x1F8F45, 0x9A6A10, 0x1F6FC8, 0x7227B8, 0x0E7F8C, 0x6B6B72, 0x56565C, 0xD63C42,
               0x1C8A43, 0xA87410, 0x2A78D4, 0x8A3FD1, 0x118896, 0x3A3A40}),
        theme("paper", "Paper", false,
              {0xF3EEE4, 0xDDD2BF, 0xFBF8F1, 0xE2D8C6, 0x2B2620, 0.55, 0x1F7A72, 0xFFFFFF, 0x1F7A72, 0xFFFFFF, 0xB8361F,
               0x1F7A72, 0x7A7064, 0xA86F0A, 0xC0392B, 0x2F7D3A},
              0xFDFAF3, 0x2B2620,
              {0x2B2620, 0xC0392B, 0x2F7D3A, 0x946200, 0x1F6FC8, 0x8A3F9E, 0x1F7A72, 0x6E655A, 0x5A5248, 0xD0402F,
               0x348A40, 0xA06C00, 0x2A78D4, 0x9A48AE, 0x228A80, 0x3D362D}),
        theme("daylight", "Daylight", false,
              {0xEDF1F7, 0xD3DBE7, 0xFFFFFF, 0xD5DDE9, 0x0F172A, 0.55, 0x5B3DF5, 0xFFFFFF, 0x5B3DF5, 0xFFFFFF, 0xB8361F,
               0x1F6FC8, 0x64748B, 0xA86F0A, 0xC9343A, 0x16803C},
              0xFFFFFF, 0x0F172A,
              {0x0F172A, 0xC9343A, 0x16803C, 0x9A6A10, 0x1F6FC8, 0x5B3DF5, 0x0E7F8C, 0x64748B, 0x475569, 0xD63C42,
               0x1A8A42, 0xA87410, 0x2A78D4, 0x7052F7, 0x118896, 0x334155}),
    };
}

// Copies the matching themes in catalogue order. It calls all, which builds the full list first if
// needed; all never calls back here, so the static initialisations cannot wait on each other.
std::vector<ThemePalette> filtered(bool dark) {
    std::vector<ThemePalette> result;
    for (const ThemePalette& p : ThemeCatalog::all())
        if (p.isDark == dark) result.push_back(p);
    return result;
}

}  // namespace

const std::vector<ThemePalette>& ThemeCatalog::all() {
    // A function-local static is initialised once even when several threads arrive together. The
    // vector is const and never resized, so references to its elements stay valid during the run.
    static const std::vector<ThemePalette> themes = build();
    return themes;
}

const std::vector<ThemePalette>& ThemeCatalog::dark() {
    static const std::vector<ThemePalette> themes = filtered(true);
    return themes;
}

const std::vector<ThemePalette>& ThemeCatalog::light() {
    static const std::vector<ThemePalette> themes = filtered(false);
    return themes;
}

// Both conditions must hold for the same theme: "paper" with dark set to true gives false, because
// Paper is a light theme.
bool ThemeCatalog::contains(const QString& id, bool dark) {
    const auto& themes = all();
    return std::any_of(themes.begin(), themes.end(),
                       [&](const ThemePalette& p) { return p.isDark == dark && p.id == id; });
}

const ThemePalette& ThemeCatalog::palette(const std::optional<QString>& id, bool dark) {
    const auto& themes = all();
    // value_or returns a temporary, and binding it to a const reference keeps it alive to the end
    // of the function. An absent id becomes the default id here and is found by the first search.
    const QString& wanted = id.value_or(dark ? defaultDarkID : defaultLightID);
    auto found = std::find_if(themes.begin(), themes.end(),
                              [&](const ThemePalette& p) { return p.isDark == dark && p.id == wanted; });
    // An id of the wrong darkness counts as unknown: "midnight" asked for as a light theme falls
    // through to "ferrolumine-light".
    if (found != themes.end()) return *found;
    const QString& fallback = dark ? defaultDarkID : defaultLightID;
    // Dereferenced without a test against the end, which holds only while build contains a theme
    // under each default id.
    return *std::find_if(themes.begin(), themes.end(), [&](const ThemePalette& p) { return p.id == fallback; });
}

}  // namespace cobaltine
