/*
 * Compares the theme catalog with a hand-written table of identities and colours, then checks its
 * list order and lookups. The tables are joined by position: index t in kIds, kNames and each
 * row's values stands for the theme at ThemeCatalog::all()[t]. For each row the main test cuts off
 * the note in brackets, and roleValue turns the remaining name into a number read from the
 * palette. Since that number carries no opacity, everyColour supplies the same palette's colours
 * for a separate alpha check.
 */
#include "CobaltineKit/Prefs/RGB.h"
#include "CobaltineKit/Prefs/ThemeCatalog.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

using namespace cobaltine;

namespace {

// Expected colours per role, in catalog order.
const std::array<const char*, 8> kIds = {"ferrolumine-dark", "midnight",          "graphite", "forest",
                                         "high-contrast",    "ferrolumine-light", "paper",    "daylight"};
// Same order as kIds, with the five dark themes before the three light ones. The isDark check
// relies on that split at index 5, so a new dark theme moves it.
const std::array<const char*, 8> kNames = {"FerroLUMINE Dark", "Midnight",          "Graphite", "Forest",
                                           "High Contrast",    "FerroLUMINE Light", "Paper",    "Daylight"};

// One role across the eight themes. A value list that is too short still compiles and is filled up
// with 0, so a forgotten column reads as black and fails wherever the theme has another colour.
struct Row {
    const char* role;
    // Doubles let one table hold both colours and the fraction in textDimAlpha. A 24-bit colour
    // fits a double exactly, so comparing with == loses nothing.
    std::array<double, 8> values;
};

const Row kRows[] = {
    {"canvas", {0x1D1D1F, 0x0E1320, 0x232325, 0x121A15, 0x000000, 0xF5F5F7, 0xF3EEE4, 0xEDF1F7}},
    {"gridDot", {0x2C2C30, 0x1B2234, 0x353538, 0x1F2D24, 0x262626, 0xD6D6DC, 0xDDD2BF, 0xD3DBE7}},
    {"card", {0x26262A, 0x151B2B, 0x2E2E31, 0x18221C, 0x0A0A0A, 0xFFFFFF, 0xFBF8F1, 0xFFFFFF}},
    {"hairline", {0x37373D, 0x253047, 0x46464B, 0x2A3A30, 0x8A8A8A, 0xD2D2D7, 0xE2D8C6, 0xD5DDE9}},
    {"text", {0xF5F5F7, 0xE6ECF5, 0xF2F2F5, 0xE8F1EB, 0xFFFFFF, 0x1D1D1F, 0x2B2620, 0x0F172A}},
    {"textDimAlpha", {0.55, 0.55, 0.55, 0.55, 0.75, 0.55, 0.55, 0.55}},
    {"accent", {0x9B6FD6, 0x4FD1C5, 0xE5E5EA, 0x8FD8C8, 0xC99BFF, 0x7227B8, 0x1F7A72, 0x5B3DF5}},
    {"onAccent", {0xFFFFFF, 0x0A0E18, 0x1B1B1D, 0x0D1410, 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {"brand", {0x7227B8, 0x0F766E, 0x5A5A60, 0x1F6F5C, 0xC99BFF, 0x7227B8, 0x1F7A72, 0x5B3DF5}},
    {"onBrand", {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {"claude", {0xC8402E, 0xD9573F, 0xD9573F, 0xD9573F, 0xFF6A4D, 0xB8361F, 0xB8361F, 0xB8361F}},
    {"codex", {0x3F8FE0, 0x4B98EC, 0x3F8FE0, 0x4B98EC, 0x5AAAFF, 0x1F6FC8, 0x1F7A72, 0x1F6FC8}},
    {"shell", {0x6B6B72, 0x6B7590, 0x7A7A82, 0x6B7D71, 0xA0A0A0, 0x6B6B72, 0x7A7064, 0x64748B}},
    {"needsYou", {0xF2B33D, 0xF2B33D, 0xF2B33D, 0xF2B33D, 0xFFD23F, 0xA86F0A, 0xA86F0A, 0xA86F0A}},
    {"error", {0xE5484D, 0xF0616A, 0xE5484D, 0xF0616A, 0xFF5C66, 0xC9343A, 0xC0392B, 0xC9343A}},
    {"live", {0x46C46A, 0x5BD38A, 0x46C46A, 0x6FD08C, 0x4DFF88, 0x1F8F45, 0x2F7D3A, 0x16803C}},
    {"terminal background", {0x161618, 0x0A0E18, 0x1B1B1D, 0x0D1410, 0x000000, 0xFBFBFD, 0xFDFAF3, 0xFFFFFF}},
    {"terminal foreground", {0xF5F5F7, 0xD6DEEB, 0xDCDCE0, 0xD5E3D9, 0xFFFFFF, 0x1D1D1F, 0x2B2620, 0x0F172A}},
    {"terminal ansi 0 (black)", {0x3A3A40, 0x2A3346, 0x3C3C40, 0x2A3A30, 0x4D4D4D, 0x1D1D1F, 0x2B2620, 0x0F172A}},
    {"terminal ansi 1 (red)", {0xE5484D, 0xF0616A, 0xE5484D, 0xF0616A, 0xFF5C66, 0xC9343A, 0xC0392B, 0xC9343A}},
    {"terminal ansi 2 (green)", {0x46C46A, 0x5BD38A, 0x46C46A, 0x6FD08C, 0x4DFF88, 0x1F8F45, 0x2F7D3A, 0x16803C}},
    {"terminal ansi 3 (yellow)", {0xF2B33D, 0xF2C14E, 0xF2B33D, 0xE9C46A, 0xFFD23F, 0x9A6A10, 0x946200, 0x9A6A10}},
    {"terminal ansi 4 (blue)", {0x4A96E6, 0x5AA2F0, 0x4A96E6, 0x5AA2F0, 0x5AAAFF, 0x1F6FC8, 0x1F6FC8, 0x1F6FC8}},
    {"terminal ansi 5 (magenta)", {0xA77DDF, 0xB28CF0, 0xB083E0, 0xC08FD9, 0xD9A6FF, 0x7227B8, 0x8A3F9E, 0x5B3DF5}},
    {"terminal ansi 6 (cyan)", {0x4FC3D0, 0x4FD1C5, 0x4FC3D0, 0x8FD8C8, 0x4DE8FF, 0x0E7F8C, 0x1F7A72, 0x0E7F8C}},
    {"terminal ansi 7 (white)", {0xD1D1D6, 0xC9D3E3, 0xD4D4D9, 0xCFDCD3, 0xE6E6E6, 0x6B6B72, 0x6E655A, 0x64748B}},
    {"terminal ansi 8 (bright black)",
     {0x6B6B72, 0x5B6880, 0x6E6E75, 0x5D7365, 0x8A8A8A, 0x56565C, 0x5A5248, 0x475569}},
    {"terminal ansi 9 (bright red)", {0xFF6B6F, 0xFF7F86, 0xFF6B6F, 0xFF7F86, 0xFF8A91, 0xD63C42, 0xD0402F, 0xD63C42}},
    {"terminal ansi 10 (bright green)",
     {0x6FDC8C, 0x7FE3A6, 0x6FDC8C, 0x93E3AA, 0x8AFFB0, 0x1C8A43, 0x348A40, 0x1A8A42}},
    {"terminal ansi 11 (bright yellow)",
     {0xFFD166, 0xFFD47A, 0xFFD166, 0xF4D58D, 0xFFE27A, 0xA87410, 0xA06C00, 0xA87410}},
    {"terminal ansi 12 (bright blue)",
     {0x74B0F2, 0x82BBFF, 0x74B0F2, 0x82BBFF, 0x8CC4FF, 0x2A78D4, 0x2A78D4, 0x2A78D4}},
    {"terminal ansi 13 (bright magenta)",
     {0xC4A2F0, 0xC9A8FF, 0xC8A6F0, 0xD6ADEB, 0xE8C7FF, 0x8A3FD1, 0x9A48AE, 0x7052F7}},
    {"terminal ansi 14 (bright cyan)",
     {0x7DD8E0, 0x7FE6DC, 0x7DD8E0, 0xB0E8DC, 0x8AF0FF, 0x118896, 0x228A80, 0x118896}},
    {"terminal ansi 15 (bright white)",
     {0xF5F5F7, 0xE6ECF5, 0xF2F2F5, 0xE8F1EB, 0xFFFFFF, 0x3A3A40, 0x3D362D, 0x334155}},
};

// Every role of a palette, by the row name above.
double roleValue(const ThemePalette& p, const std::string& role) {
    // The entries read the palette through a reference and run only when called, so a lookup reads
    // just the role asked for. The map is built anew on each call because its entries are tied to
    // this p.
    const std::map<std::string, std::function<double()>> roles = {
        {"canvas", [&] { return p.canvas.hex; }},
        {"gridDot", [&] { return p.gridDot.hex; }},
        {"card", [&] { return p.card.hex; }},
        {"hairline", [&] { return p.hairline.hex; }},
        {"text", [&] { return p.text.hex; }},
        {"textDimAlpha", [&] { return p.textDimAlpha; }},
        {"accent", [&] { return p.accent.hex; }},
        {"onAccent", [&] { return p.onAccent.hex; }},
        {"brand", [&] { return p.brand.hex; }},
        {"onBrand", [&] { return p.onBrand.hex; }},
        {"claude", [&] { return p.claude.hex; }},
        {"codex", [&] { return p.codex.hex; }},
        {"shell", [&] { return p.shell.hex; }},
        {"needsYou", [&] { return p.needsYou.hex; }},
        {"error", [&] { return p.error.hex; }},
        {"live", [&] { return p.live.hex; }},
        {"terminal background", [&] { return p.terminal.background.hex; }},
        {"terminal foreground", [&] { return p.terminal.foreground.hex; }},
    };
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test. The prefix is 14 characters long, so "terminal ansi 3" leaves "3" and selects ansi
    // entry 3.
    if (role.rfind("terminal ansi ", 0) == 0) {
        const int index = std::stoi(role.substr(14));
        return p.terminal.ansi.at(size_t(index)).hex;
    }
    // at() throws for an unknown name, so a misspelt row fails the test, where operator[] would
    // add an empty function.
    return roles.at(role)();
}

// Lists the palette's colours by hand, leaving out textDimAlpha because it is a plain number. A
// colour added to the palette must be added here, in roleValue and in kRows, or these checks will
// not notice it.
std::vector<RGB> everyColour(const ThemePalette& p) {
    std::vector<RGB> colours = {p.canvas,
                                p.gridDot,
                                p.card,
                                p.hairline,
                                p.text,
                                p.accent,
                                p.onAccent,
                                p.brand,
                                p.onBrand,
                                p.claude,
                                p.codex,
                                p.shell,
                                p.needsYou,
                                p.error,
                                p.live,
                                p.terminal.background,
                                p.terminal.foreground};
    colours.insert(colours.end(), p.terminal.ansi.begin(), p.terminal.ansi.end());
    return colours;
}

// Keeps the order of the list, so comparing the result checks both which themes are present and
// how they are sorted.
QStringList ids(const std::vector<ThemePalette>& themes) {
    QStringList result;
    for (const ThemePalette& p : themes) result << p.id;
    return result;
}

}  // namespace

TEST(ThemeCatalog, EveryThemeHasTheListedIdentityAndColours) {
    const auto& all = ThemeCatalog::all();
    // Fatal, because the loop indexes kIds, kNames and row.values with t, and those arrays hold
    // eight entries without a bounds check.
    ASSERT_EQ(all.size(), 8u);
    for (size_t t = 0; t < all.size(); ++t) {
        const ThemePalette& p = all[t];
        EXPECT_EQ(p.id, QString::fromLatin1(kIds[t]));
        EXPECT_EQ(p.name, QString::fromLatin1(kNames[t]));
        EXPECT_EQ(p.isDark, t < 5) << kIds[t];
        EXPECT_EQ(p.description(), p.id);
        for (const Row& row : kRows) {
            // "terminal ansi 3 (yellow)" -> "terminal ansi 3"
            std::string role = row.role;
            // Rows without a bracket keep their full name. The cut takes the space along with the
            // bracket, as a trailing space would make a lookup by exact name fail.
            if (const auto paren = role.find(" ("); paren != std::string::npos) role.resize(paren);
            EXPECT_EQ(roleValue(p, role), row.values[t]) << kIds[t] << " " << row.role;
        }
        // The table compares hex values alone, so a translucent colour would pass it unnoticed.
        for (const RGB& colour : everyColour(p)) EXPECT_EQ(colour.alpha, 1.0) << kIds[t];
        // Both derived colours keep a base colour and change only its alpha. For ferrolumine-dark,
        // textDim() is 0xF5F5F7 at 0.55 and selection() is 0x9B6FD6 at 0.3. The dim alpha belongs
        // to the theme (0.75 for high-contrast), while the selection alpha is the same throughout.
        EXPECT_EQ(p.textDim(), RGB(p.text.hex, p.textDimAlpha));
        EXPECT_EQ(p.selection(), RGB(p.accent.hex, 0.3));
    }
}

TEST(ThemeCatalog, DarkAndLightListsKeepCatalogOrder) {
    EXPECT_EQ(ids(ThemeCatalog::dark()),
              (QStringList{"ferrolumine-dark", "midnight", "graphite", "forest", "high-contrast"}));
    EXPECT_EQ(ids(ThemeCatalog::light()), (QStringList{"ferrolumine-light", "paper", "daylight"}));
    // Each default is the first id of its list, and the lookups tested below fall back to these
    // two.
    EXPECT_EQ(ThemeCatalog::defaultDarkID, "ferrolumine-dark");
    EXPECT_EQ(ThemeCatalog::defaultLightID, "ferrolumine-light");
}

TEST(ThemeCatalog, LookupsMatchIdAndDarknessExactly) {
    struct Case {
        std::optional<QString> id;
        bool dark;
        // Not read when the row has no id, since contains() is then not called.
        bool contained;
        const char* palette;
    };
    // An id counts only together with the matching darkness: "paper" is found among the light
    // themes, but asking for it as dark gives ferrolumine-dark. Case matters too, so "Midnight"
    // does not find midnight. An unknown, empty or missing id ends at the default for the
    // requested darkness.
    const Case cases[] = {
        {QStringLiteral("high-contrast"), true, true, "high-contrast"},
        {QStringLiteral("high-contrast"), false, false, "ferrolumine-light"},
        {QStringLiteral("paper"), false, true, "paper"},
        {QStringLiteral("paper"), true, false, "ferrolumine-dark"},
        {QStringLiteral("Midnight"), true, false, "ferrolumine-dark"},
        {QStringLiteral("nope"), false, false, "ferrolumine-light"},
        {QString(), true, false, "ferrolumine-dark"},
        {std::nullopt, true, false, "ferrolumine-dark"},
        {std::nullopt, false, false, "ferrolumine-light"},
    };
    for (const Case& c : cases) {
        const QString label = c.id.value_or(QStringLiteral("<none>")) + (c.dark ? " dark" : " light");
        // Guards the dereference: the last two rows have no id, and only palette() is tried with
        // them.
        if (c.id) {
            EXPECT_EQ(ThemeCatalog::contains(*c.id, c.dark), c.contained) << label.toStdString();
        }
        // palette() takes the optional as it is, so a caller without a stored choice still gets a
        // usable theme.
        EXPECT_EQ(ThemeCatalog::palette(c.id, c.dark).id, QString::fromLatin1(c.palette)) << label.toStdString();
    }
}
