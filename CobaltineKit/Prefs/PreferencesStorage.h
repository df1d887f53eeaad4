#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {

class UserDefaults;

// The delayed preference change a test run asks for: after `delay`, write `spec` and reload.
struct ThemeSwitch {
    std::chrono::milliseconds delay{0};
    QString spec;
};

// Chooses the store of the preferences: the standard file, or, when TQ_DATA_DIR is set and not empty,
// an isolated file inside that folder, emptied at each launch and seeded from TQ_PREFS.
class PreferencesStorage {
public:
    static inline const QString isolatedSuiteName = QStringLiteral("com.ferrolumine.Mirvel.isolated");
    static inline const QString standardFileName = QStringLiteral("preferences.json");
    static inline const QString isolatedFileName = QStringLiteral("preferences.isolated.json");

    // $XDG_CONFIG_HOME/Mirvel/preferences.json
    static QString standardPath();
    // The isolated file for this environment, or none when TQ_DATA_DIR is unset or empty.
    static std::optional<QString> isolatedPath(const QProcessEnvironment& environment);

    // Once per launch: the store of the preferences, wiped and seeded when isolated.
    static std::shared_ptr<UserDefaults> defaults(const QProcessEnvironment& environment);
    // The same choice, untouched.
    static std::shared_ptr<UserDefaults> suite(const QProcessEnvironment& environment);
    // The process's one store of preferences and stored settings ("brainAgent", "allowClaudeBypass", ...): the
    // `suite` of the process environment, chosen at the first call from any thread and kept for the whole run.
    // The entry prepares it with `defaults` before anything reads it; this never empties or seeds it.
    static std::shared_ptr<UserDefaults> userDefaults();
    static bool isStandard(const UserDefaults& defaults);

    // Writes the "key=value,key=value" entries of a spec: "true"/"false" as Booleans, a number as a double,
    // anything else as text. Unusable pieces are skipped; a later entry for a key wins.
    static void seed(UserDefaults& defaults, const QString& spec);

    // The whole text as a number by the C library's strtod in the C locale (hexadecimal forms, infinity and
    // NaN included), with nothing before or after it.
    static std::optional<double> parseNumber(const QString& text);

    // TQ_SWITCH_THEME: decimal seconds, ":", a spec. Anything else gives none.
    static std::optional<ThemeSwitch> parseThemeSwitch(const QString& value);

    // Arms the switch TQ_SWITCH_THEME asks for, only when `defaults` is not the standard store: after the
    // delay, on `context`'s thread, seeds `defaults` and calls `reload`. Returns whether it was armed.
    static bool scheduleThemeSwitch(const QProcessEnvironment& environment, std::shared_ptr<UserDefaults> defaults,
                                    QObject* context, std::function<void()> reload);
};

}  // namespace cobaltine
