#pragma once

#include <QFont>
#include <QList>
#include <QString>

namespace cobaltine {

// One font the terminal settings offer. On Linux the stored name is the family name.
struct TerminalFontChoice {
    QString postScriptName;
    QString displayName;

    const QString& id() const { return postScriptName; }
    friend bool operator==(const TerminalFontChoice&, const TerminalFontChoice&) = default;
};

class TerminalFonts {
public:
    static inline const QString defaultFamily = QStringLiteral("JetBrains Mono");
    static constexpr double defaultPointSize = 12;

    // The fixed-pitch families that have an upright regular face, one per display name, sorted by
    // display name ignoring case.
    static QList<TerminalFontChoice> available();
    // The same rule over a given list of families (in the font database's order).
    static QList<TerminalFontChoice> choose(const QStringList& families);

    static bool isInstalled(const QString& family);
    // "JetBrains Mono" at `pointSize` when installed, else the system's fixed font at regular weight.
    static QFont defaultFont(double pointSize);
};

}  // namespace cobaltine
