/*
 * Converts the preferences to and from the stored defaults, and maps the card presets to sizes and
 * corner radii. `load` takes one snapshot of the defaults through `Reader` and checks each value
 * by itself, so a missing or mistyped entry falls back to its standard value without affecting the
 * others. Numbers out of range are pulled to the nearest end, and the scrollback is snapped to one
 * of the offered choices. `save` writes the same keys in a single update and does no range checks,
 * so the limits are applied on reading.
 */
#include "CobaltineKit/Prefs/MirvelPreferences.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/Prefs/UserDefaults.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace cobaltine {

QSizeF cardSize(CardSizePreset preset) {
    switch (preset) {
    case CardSizePreset::small: return {480, 320};
    case CardSizePreset::medium: return {640, 420};
    case CardSizePreset::large: return {840, 540};
    }
    // Reached only by a value outside the enumerators, which gets the medium size. `cornerRadius`
    // does the same with the rounded radius.
    return {640, 420};
}

double cornerRadius(CardCorners corners) {
    switch (corners) {
    case CardCorners::square: return 4;
    case CardCorners::rounded: return 14;
    case CardCorners::round: return 22;
    }
    return 14;
}

// Picks the choice nearest to `lines`. The early returns rely on `scrollbackChoices` being in
// ascending order, with the smallest first and the largest last.
qint64 TerminalPrefs::snapScrollback(qint64 lines) {
    const auto& choices = scrollbackChoices;
    // Outside the choices' span the ends win; inside it no distance can overflow.
    if (lines <= choices.front()) return choices.front();
    if (lines >= choices.back()) return choices.back();
    qint64 best = choices.front();
    // The strict comparison keeps the earlier choice on a tie: between choices of 1000 and 5000,
    // 3000 is 2000 away from both and gives 1000.
    for (qint64 choice : choices)
        if (std::abs(choice - lines) < std::abs(best - lines)) best = choice;
    return best;
}

namespace {

// Reads values with the strict typing of the preferences: a Boolean only from a Boolean, a number only
// from a number that is not a Boolean, a text only from a text.
class Reader {
public:
    // Holds its own map of the values, so one load sees a single state even if the defaults change
    // meanwhile.
    explicit Reader(const UserDefaults& defaults) : m_values(defaults.dictionaryRepresentation()) {}

    std::optional<QString> text(const char* key) const { return as<QString>(key); }
    std::optional<bool> boolean(const char* key) const { return as<bool>(key); }

    bool boolean(const char* key, bool fallback) const { return boolean(key).value_or(fallback); }

    // Falls back in two cases: no text is stored under the key, or the text is no raw value of
    // `E`.
    template <typename E>
    E enumeration(const char* key, E fallback) const {
        const auto stored = text(key);
        return stored ? fromRawValue<E>(*stored).value_or(fallback) : fallback;
    }

    // The stored theme must be in the catalog for the asked `dark` flag, so an identifier known
    // only for the other appearance gives the fallback.
    QString themeID(const char* key, bool dark, const QString& fallback) const {
        const auto stored = text(key);
        return stored && ThemeCatalog::contains(*stored, dark) ? *stored : fallback;
    }

    // NaN counts as missing; infinities clamp like any other value out of range.
    double clamped(const char* key, ClosedRange range, double fallback) const {
        const auto stored = number(key);
        // NaN has to be caught here: it compares false with both ends and would otherwise be
        // returned as it is.
        if (!stored || std::isnan(*stored)) return fallback;
        if (*stored <= range.lower) return range.lower;
        if (*stored > range.upper) return range.upper;
        return *stored;
    }

    // The integer value, fraction cut off toward zero; a double is first clamped into the integer's range.
    std::optional<qint64> integer(const char* key) const {
        const auto it = m_values.constFind(QString::fromLatin1(key));
        if (it == m_values.cend()) return std::nullopt;
        // Integers are returned directly, since a detour through double would lose digits beyond
        // 2^53.
        if (const auto* i = std::get_if<qint64>(&*it)) return *i;
        const auto* d = std::get_if<double>(&*it);
        if (!d || std::isnan(*d)) return std::nullopt;
        constexpr double lowest = double(std::numeric_limits<qint64>::min());  // -2^63, exact
        if (*d <= lowest) return std::numeric_limits<qint64>::min();
        // `-lowest` is 2^63, which a double holds exactly, while the largest qint64, 2^63 - 1,
        // would round up to it. Testing against 2^63 keeps the cast below in range, where it would
        // otherwise be undefined; 2.9 becomes 2 and -2.9 becomes -2.
        if (*d >= -lowest) return std::numeric_limits<qint64>::max();
        return static_cast<qint64>(*d);
    }

private:
    // Gives a value only when the stored alternative is exactly `T`, without conversion: a stored
    // integer 1 is not read as true.
    template <typename T>
    std::optional<T> as(const char* key) const {
        const auto it = m_values.constFind(QString::fromLatin1(key));
        if (it != m_values.cend() && std::holds_alternative<T>(*it)) return std::get<T>(*it);
        return std::nullopt;
    }

    // Accepts either numeric form, so a size stored as the integer 13 reads as 13.0.
    std::optional<double> number(const char* key) const {
        if (const auto d = as<double>(key)) return d;
        if (const auto i = as<qint64>(key)) return double(*i);
        return std::nullopt;
    }

    QMap<QString, DefaultsValue> m_values;
};

}  // namespace

MirvelPreferences MirvelPreferences::load(const UserDefaults& defaults) {
    const Reader read(defaults);
    // Default-constructed, it supplies the fallbacks below, so the standard values are defined in
    // one place.
    const MirvelPreferences standard;
    MirvelPreferences p;

    AppearancePrefs& a = p.appearance;
    a.mode = read.enumeration(Key::mode, standard.appearance.mode);
    a.darkThemeID = read.themeID(Key::darkTheme, true, standard.appearance.darkThemeID);
    a.lightThemeID = read.themeID(Key::lightTheme, false, standard.appearance.lightThemeID);
    a.keepTerminalsDark = read.boolean(Key::keepTerminalsDark, standard.appearance.keepTerminalsDark);

    TerminalPrefs& t = p.terminal;
    const auto fontName = read.text(Key::fontName);
    // An empty name is treated like a missing one and leaves the font at its default.
    if (fontName && !fontName->isEmpty()) t.fontName = fontName;
    t.fontSize = read.clamped(Key::fontSize, TerminalPrefs::fontSizeRange, standard.terminal.fontSize);
    t.lineSpacing = read.clamped(Key::lineSpacing, TerminalPrefs::lineSpacingRange, standard.terminal.lineSpacing);
    t.cursor = read.enumeration(Key::cursor, standard.terminal.cursor);
    t.cursorBlink = read.boolean(Key::cursorBlink, standard.terminal.cursorBlink);
    // Read as an integer first and snapped only if present; the standard value is used without
    // snapping.
    const auto scrollback = read.integer(Key::scrollback);
    t.scrollback = scrollback ? TerminalPrefs::snapScrollback(*scrollback) : standard.terminal.scrollback;
    t.optionAsMeta = read.boolean(Key::optionAsMeta, standard.terminal.optionAsMeta);
    t.bell = read.enumeration(Key::bell, standard.terminal.bell);

    BoardPrefs& b = p.board;
    b.background = read.enumeration(Key::background, standard.board.background);
    b.snapToGrid = read.boolean(Key::snapToGrid, standard.board.snapToGrid);
    b.cardSize = read.enumeration(Key::cardSize, standard.board.cardSize);
    b.corners = read.enumeration(Key::corners, standard.board.corners);
    b.shadows = read.boolean(Key::shadows, standard.board.shadows);
    b.dimIdleCards = read.boolean(Key::dimIdleCards, standard.board.dimIdleCards);
    b.transparency = read.clamped(Key::transparency, BoardPrefs::transparencyRange, standard.board.transparency);
    return p;
}

// Lists the keys that `load` reads, so a new preference must be added in both places to survive a
// restart.
void MirvelPreferences::save(UserDefaults& defaults) const {
    auto entry = [](const char* key, std::optional<DefaultsValue> value) {
        return DefaultsChange{QString::fromLatin1(key), std::move(value)};
    };
    // Stays empty when no font is chosen; the key is still passed on, as a change without a value.
    std::optional<DefaultsValue> font;
    if (terminal.fontName) font = *terminal.fontName;
    defaults.update({
        entry(Key::mode, rawValue(appearance.mode)),
        entry(Key::darkTheme, appearance.darkThemeID),
        entry(Key::lightTheme, appearance.lightThemeID),
        entry(Key::keepTerminalsDark, appearance.keepTerminalsDark),
        entry(Key::fontName, font),
        entry(Key::fontSize, terminal.fontSize),
        entry(Key::lineSpacing, terminal.lineSpacing),
        entry(Key::cursor, rawValue(terminal.cursor)),
        entry(Key::cursorBlink, terminal.cursorBlink),
        entry(Key::scrollback, terminal.scrollback),
        entry(Key::optionAsMeta, terminal.optionAsMeta),
        entry(Key::bell, rawValue(terminal.bell)),
        entry(Key::background, rawValue(board.background)),
        entry(Key::snapToGrid, board.snapToGrid),
        entry(Key::cardSize, rawValue(board.cardSize)),
        entry(Key::corners, rawValue(board.corners)),
        entry(Key::shadows, board.shadows),
        entry(Key::dimIdleCards, board.dimIdleCards),
        entry(Key::transparency, board.transparency),
    });
}

}  // namespace cobaltine
