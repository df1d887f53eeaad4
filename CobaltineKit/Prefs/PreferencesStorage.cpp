/*
 * Picks the file behind the preferences from the environment, and prepares it when it is the
 * isolated one. suite makes the choice, defaults adds the wipe and the seeding, and userDefaults
 * keeps one suite for the whole process. Because defaults erases an isolated store, it has to run
 * before anything else uses that store. Seeding and the delayed theme switch share one spec
 * format, and both callers of seed first check that the store is not the standard one.
 */
#include "CobaltineKit/Prefs/PreferencesStorage.h"

#include "CobaltineKit/Prefs/UserDefaults.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace cobaltine {

namespace {

const QString kDataDir = QStringLiteral("TQ_DATA_DIR");
const QString kPrefs = QStringLiteral("TQ_PREFS");
const QString kSwitchTheme = QStringLiteral("TQ_SWITCH_THEME");

locale_t cLocale() {
    // Made once and kept for the whole run.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // Null if newlocale failed; parseNumber tests for that before it calls strtod_l.
    return locale;
}

}  // namespace

QString PreferencesStorage::standardPath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Without this test an empty folder would yield "/Mirvel/preferences.json", a path at the file
    // system root.
    if (config.isEmpty()) return {};
    return config + QStringLiteral("/Mirvel/") + standardFileName;
}

std::optional<QString> PreferencesStorage::isolatedPath(const QProcessEnvironment& environment) {
    const QString dataDir = environment.value(kDataDir);
    if (dataDir.isEmpty()) return std::nullopt;
    return QDir(dataDir).filePath(isolatedFileName);
}

std::shared_ptr<UserDefaults> PreferencesStorage::suite(const QProcessEnvironment& environment) {
    if (const auto path = isolatedPath(environment)) {
        auto isolated = UserDefaults::open(*path);
        if (isolated->isPersistent()) return isolated;
    }
    return UserDefaults::open(standardPath());
}

std::shared_ptr<UserDefaults> PreferencesStorage::userDefaults() {
    // Never destroyed: dropping the store at exit would wait for its writer while the process is being torn
    // down. Whoever quits calls `synchronize` first.
    static const auto* store = new std::shared_ptr<UserDefaults>(suite(QProcessEnvironment::systemEnvironment()));
    return *store;
}

std::shared_ptr<UserDefaults> PreferencesStorage::defaults(const QProcessEnvironment& environment) {
    auto chosen = suite(environment);
    // Tests the store that was opened, not the environment: suite can return the standard file
    // even with TQ_DATA_DIR set, and that file must not be wiped.
    if (!isStandard(*chosen)) {
        chosen->removeAll();
        seed(*chosen, environment.value(kPrefs));
    }
    return chosen;
}

bool PreferencesStorage::isStandard(const UserDefaults& defaults) {
    return defaults.filePath() == UserDefaults::normalisedPath(standardPath());
}

void PreferencesStorage::seed(UserDefaults& defaults, const QString& spec) {
    QList<DefaultsChange> changes;
    for (const QString& piece : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        // Skips a piece with no "=" (-1), an empty key (0) or an empty value. Only the first "="
        // splits, so "a=b=c" gives key "a" and text "b=c".
        if (equals <= 0 || equals == piece.size() - 1) continue;
        const QString key = piece.left(equals);
        const QString text = piece.mid(equals + 1);
        DefaultsValue value = text;
        // Only the exact lower-case words become Booleans; "True" stays text and "1" becomes the
        // double 1.0.
        if (text == QLatin1String("true"))
            value = true;
        else if (text == QLatin1String("false"))
            value = false;
        else if (const auto number = parseNumber(text))
            value = *number;
        changes.append({key, value});
    }
    defaults.update(changes);
}

std::optional<double> PreferencesStorage::parseNumber(const QString& text) {
    // strtod skips leading blanks itself; the whole text must be the number.
    if (text.isEmpty() || text.front().isSpace() || !cLocale()) return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    // For "12pt" strtod stops after two of the four bytes, so the text is refused.
    if (end == begin || end != begin + bytes.size()) return std::nullopt;
    return value;
}

std::optional<ThemeSwitch> PreferencesStorage::parseThemeSwitch(const QString& value) {
    // Narrower than parseNumber on purpose: "nan" would pass through the clamp below and has no
    // valid integer conversion.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    const QString secondsText = value.left(colon);
    if (!decimal.match(secondsText).hasMatch()) return std::nullopt;
    const auto seconds = parseNumber(secondsText);
    if (!seconds) return std::nullopt;
    // A timer takes whole milliseconds in an int: a negative delay means now, an enormous one never comes.
    const double ms = std::clamp(*seconds * 1000.0, 0.0, double(INT_MAX));
    // For "1.5:appearance.mode=light" this is 1500 ms and the spec after the first colon; later
    // colons stay in the spec.
    return ThemeSwitch{std::chrono::milliseconds(qint64(ms)), value.mid(colon + 1)};
}

bool PreferencesStorage::scheduleThemeSwitch(const QProcessEnvironment& environment,
                                             std::shared_ptr<UserDefaults> defaults, QObject* context,
                                             std::function<void()> reload) {
    if (!defaults || isStandard(*defaults) || !environment.contains(kSwitchTheme)) return false;
    const auto request = parseThemeSwitch(environment.value(kSwitchTheme));
    if (!request) return false;
    // The captured shared pointer keeps the store alive until the timer fires. If context is
    // destroyed first, Qt drops the call.
    QTimer::singleShot(request->delay, context, [defaults, spec = request->spec, reload] {
        seed(*defaults, spec);
        if (reload) reload();
    });
    return true;
}

}  // namespace cobaltine
