#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace cobaltine {

// A child's complete environment, name to value; iterates in ascending name order.
using Environment = QMap<QString, QString>;

// The environment this process was started with.
Environment currentProcessEnvironment();

// Whether a variable's value must never be printed or logged (its name mentions a secret).
bool isSecretVariable(const QString& name);

// What to run in a pseudo-terminal: program, arguments, environment and working folder.
struct LaunchSpec {
    QString executable;       // absolute path; also passed as the child's first argument
    QStringList arguments;    // the further arguments
    Environment environment;  // the child's whole environment; nothing else is inherited
    QString cwd;

    // Printable form for logs and the user; secret values show as "<redacted>".
    QString description() const;

    friend bool operator==(const LaunchSpec&, const LaunchSpec&) = default;
};

// Terminal size in character cells.
struct PTYSize {
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;

    QJsonObject toJson() const;
    // Nothing when a key is missing or its value is not a whole number from 0 to 65535.
    static std::optional<PTYSize> fromJson(const QJsonObject& object);

    friend bool operator==(const PTYSize&, const PTYSize&) = default;
};

}  // namespace cobaltine
