/*
 * Plain value types for the look of the application, split into appearance, terminal and board
 * settings whose member initialisers are the defaults. Each preference enumeration has an
 * EnumTraits specialisation, and the templates go through it to turn a case into text and text
 * back into a case. The structs accept whatever is assigned to them; the ranges and choices
 * declared beside the fields are constants, not checks. The strings in Key name the entries in a
 * UserDefaults store.
 */
#pragma once

#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace cobaltine {

class UserDefaults;

// The text and title lookups use the underlying value as an array index, so the cases of these
// enumerations must keep the values 0, 1, 2 in the order passed to the macro below.
enum class AppearanceMode { system, light, dark };
enum class CursorShape { block, bar, underline };
enum class BellStyle { sound, flash, off };
enum class BoardBackground { dots, grid, plain };
enum class CardSizePreset { small, medium, large };
enum class CardCorners { square, rounded, round };

// Raw values (equal to the case names), display titles and the case lists of the preference enumerations.
template <typename E>
struct EnumTraits;

// The # operator makes the raw value from the case name itself, so renaming a case also changes
// its raw value, and text written under the old name no longer parses. Titles are passed
// separately and can change freely.
#define COBALTINE_ENUM_TRAITS(Enum, c0, c1, c2, t0, t1, t2)                       \
    template <>                                                                   \
    struct EnumTraits<Enum> {                                                     \
        static constexpr std::array<Enum, 3> cases{Enum::c0, Enum::c1, Enum::c2}; \
        static constexpr std::array<const char*, 3> rawValues{#c0, #c1, #c2};     \
        static constexpr std::array<const char*, 3> titles{t0, t1, t2};           \
    };

COBALTINE_ENUM_TRAITS(AppearanceMode, system, light, dark, "System", "Light", "Dark")
COBALTINE_ENUM_TRAITS(CursorShape, block, bar, underline, "Block", "Bar", "Underline")
COBALTINE_ENUM_TRAITS(BellStyle, sound, flash, off, "Sound", "Flash", "Off")
COBALTINE_ENUM_TRAITS(BoardBackground, dots, grid, plain, "Dots", "Grid", "Plain")
COBALTINE_ENUM_TRAITS(CardSizePreset, small, medium, large, "Small", "Medium", "Large")
COBALTINE_ENUM_TRAITS(CardCorners, square, rounded, round, "Square", "Rounded", "Round")
#undef COBALTINE_ENUM_TRAITS

template <typename E>
constexpr const auto& allCases() {
    return EnumTraits<E>::cases;
}

template <typename E>
QString rawValue(E value) {
    // A value cast from a stray integer must not read past the array: 7 fails the test against
    // size 3 and gives a null string, and a negative value wraps to a huge index and fails too.
    const auto index = static_cast<size_t>(value);
    return index < EnumTraits<E>::rawValues.size() ? QString::fromLatin1(EnumTraits<E>::rawValues[index]) : QString();
}

template <typename E>
QString title(E value) {
    const auto index = static_cast<size_t>(value);
    return index < EnumTraits<E>::titles.size() ? QString::fromLatin1(EnumTraits<E>::titles[index]) : QString();
}

// Exact, case-sensitive match of a raw value; any other text gives none.
template <typename E>
std::optional<E> fromRawValue(const QString& text) {
    // The arrays run in parallel, so the index that matches the text also picks the case:
    // "underline" matches at index 2 and gives CursorShape::underline, while "Underline" matches
    // nothing.
    for (size_t i = 0; i < EnumTraits<E>::cases.size(); ++i)
        if (text == QLatin1String(EnumTraits<E>::rawValues[i])) return EnumTraits<E>::cases[i];
    return std::nullopt;
}

// Width × height of a new console card, in board points.
QSizeF cardSize(CardSizePreset preset);
// Corner radius of console cards, in board points.
double cornerRadius(CardCorners corners);

struct ClosedRange {
    double lower;
    double upper;
};

struct AppearancePrefs {
    AppearanceMode mode = AppearanceMode::dark;
    // This id and the light one below repeat the default ids of ThemeCatalog. An id the catalogue
    // lacks for that darkness resolves to the catalogue's default theme.
    QString darkThemeID = QStringLiteral("ferrolumine-dark");
    QString lightThemeID = QStringLiteral("ferrolumine-light");
    // Has an effect only while the application itself is light; a dark application uses its dark
    // theme for the terminals anyway.
    bool keepTerminalsDark = false;

    friend bool operator==(const AppearancePrefs&, const AppearancePrefs&) = default;
};

struct TerminalPrefs {
    static constexpr ClosedRange fontSizeRange{9, 24};
    static constexpr ClosedRange lineSpacingRange{1.0, 1.6};
    // A count such as 3000 is 2000 away from both 1000 and 5000, which is the tie the rule of
    // snapScrollback settles.
    static constexpr std::array<qint64, 5> scrollbackChoices{1000, 5000, 10000, 50000, 100000};

    // A font family name; none means the default font.
    std::optional<QString> fontName;
    double fontSize = 12;
    double lineSpacing = 1.0;
    CursorShape cursor = CursorShape::block;
    bool cursorBlink = true;
    qint64 scrollback = 10000;
    bool optionAsMeta = true;
    BellStyle bell = BellStyle::flash;

    // The nearest scrollback choice; a tie goes to the smaller one.
    static qint64 snapScrollback(qint64 lines);

    // Compares member by member, with the doubles compared exactly, so the smallest difference in
    // font size or line spacing makes two values unequal.
    friend bool operator==(const TerminalPrefs&, const TerminalPrefs&) = default;
};

struct BoardPrefs {
    static constexpr ClosedRange transparencyRange{0, 0.5};

    BoardBackground background = BoardBackground::dots;
    bool snapToGrid = true;
    CardSizePreset cardSize = CardSizePreset::medium;
    CardCorners corners = CardCorners::rounded;
    bool shadows = false;
    bool dimIdleCards = false;
    double transparency = 0;

    friend bool operator==(const BoardPrefs&, const BoardPrefs&) = default;
};

// The look of the application, its terminals and the board. A default-made value holds every default.
struct MirvelPreferences {
    AppearancePrefs appearance;
    TerminalPrefs terminal;
    BoardPrefs board;

    // These names are also what a TQ_PREFS spec uses, as in "appearance.mode=light". Renaming one
    // leaves a value saved under the old name behind.
    struct Key {
        static constexpr const char* mode = "appearance.mode";
        static constexpr const char* darkTheme = "appearance.darkTheme";
        static constexpr const char* lightTheme = "appearance.lightTheme";
        static constexpr const char* keepTerminalsDark = "appearance.keepTerminalsDark";
        static constexpr const char* fontName = "terminal.fontName";
        static constexpr const char* fontSize = "terminal.fontSize";
        static constexpr const char* lineSpacing = "terminal.lineSpacing";
        static constexpr const char* cursor = "terminal.cursor";
        static constexpr const char* cursorBlink = "terminal.cursorBlink";
        static constexpr const char* scrollback = "terminal.scrollback";
        static constexpr const char* optionAsMeta = "terminal.optionAsMeta";
        static constexpr const char* bell = "terminal.bell";
        static constexpr const char* background = "board.background";
        static constexpr const char* snapToGrid = "board.snapToGrid";
        static constexpr const char* cardSize = "board.cardSize";
        static constexpr const char* corners = "board.corners";
        static constexpr const char* shadows = "board.shadows";
        static constexpr const char* dimIdleCards = "board.dimIdleCards";
        static constexpr const char* transparency = "board.transparency";
        // A new key has to be added here by hand and the size raised with it. Too many names for
        // the size do not compile, but a size larger than the list leaves null pointers at the
        // end.
        static constexpr std::array<const char*, 19> all{
            mode,     darkTheme,   lightTheme, keepTerminalsDark, fontName,    fontSize,   lineSpacing,
            cursor,   cursorBlink, scrollback, optionAsMeta,      bell,        background, snapToGrid,
            cardSize, corners,     shadows,    dimIdleCards,      transparency};
    };

    // Never fails: a missing, mistyped or out-of-range value reads as its default, clamped or snapped.
    static MirvelPreferences load(const UserDefaults& defaults);
    // Writes all keys as they stand, without clamping; an absent font name removes its key.
    void save(UserDefaults& defaults) const;

    friend bool operator==(const MirvelPreferences&, const MirvelPreferences&) = default;
};

}  // namespace cobaltine
