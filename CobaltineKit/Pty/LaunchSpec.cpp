/*
 * Prepares and prints what a terminal child is started with. It copies the process environment
 * into a sorted map, renders a launch as one line with the values of secret-looking variables
 * masked, and turns a terminal size into JSON and back, refusing malformed sizes whole.
 */
#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QJsonValue>
#include <QProcessEnvironment>

#include <cmath>

namespace cobaltine {

Environment currentProcessEnvironment() {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment result;
    const QStringList keys = system.keys();
    for (const QString& key : keys) result.insert(key, system.value(key));
    return result;
}

// Matches anywhere in the name and in any case, so it leans towards hiding: "github_token"
// matches, and so do "MONKEY" and "AUTHOR".
bool isSecretVariable(const QString& name) {
    static const char* const markers[] = {"TOKEN", "SECRET", "KEY", "PASSWORD", "CREDENTIAL", "AUTH"};
    for (const char* marker : markers) {
        if (name.contains(QLatin1String(marker), Qt::CaseInsensitive)) return true;
    }
    return false;
}

QString LaunchSpec::description() const {
    QStringList quoted;
    for (const QString& argument : arguments) quoted << QLatin1Char('"') + argument + QLatin1Char('"');
    QStringList entries;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        const QString value = isSecretVariable(it.key()) ? QStringLiteral("<redacted>") : it.value();
        entries << it.key() + QLatin1Char('=') + value;
    }
    return QStringLiteral("LaunchSpec(executable: ") + executable + QStringLiteral(", arguments: [") +
           quoted.join(QStringLiteral(", ")) + QStringLiteral("], cwd: ") + cwd + QStringLiteral(", environment: [") +
           entries.join(QStringLiteral(", ")) + QStringLiteral("])");
}

QJsonObject PTYSize::toJson() const {
    return QJsonObject{{QStringLiteral("cols"), int(cols)}, {QStringLiteral("rows"), int(rows)}};
}

std::optional<PTYSize> PTYSize::fromJson(const QJsonObject& object) {
    auto cell = [&](const char* key) -> std::optional<std::uint16_t> {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing key fails here as well, and so does a number written as text, such as "80".
        if (!value.isDouble()) return std::nullopt;
        const double number = value.toDouble();
        // The range is checked before the cast, because converting an out-of-range double to an
        // integer is undefined. 65535 passes; 65536, -1 and 80.5 don't.
        if (!std::isfinite(number) || number < 0 || number > 65535 || std::floor(number) != number) return std::nullopt;
        return static_cast<std::uint16_t>(number);
    };
    const auto cols = cell("cols");
    const auto rows = cell("rows");
    if (!cols || !rows) return std::nullopt;
    return PTYSize{*cols, *rows};
}

}  // namespace cobaltine
