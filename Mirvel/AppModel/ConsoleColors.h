#pragma once

#include "CobaltineKit/Records/TeamRecord.h"

#include <QColor>
#include <QString>

#include <array>

namespace mirvel {

// The colour dots of new consoles, picked by how many consoles the workspace holds before the new one, modulo 8;
// team launches use the same table.
inline constexpr std::array<const char*, 8> consoleColorDots{"#e8a33c", "#e85d75", "#4cc38a", "#5b9cf6",
                                                             "#a3cf4a", "#3fc7c7", "#f07c4c", "#c9c9c9"};

// The dot for a workspace that holds `count` consoles already.
QString consoleColorDot(qsizetype count);
// `teamRoleColors`: the colour of a team by its role, as hex text.
QString teamRoleColors(cobaltine::TeamRole role);
// "#rrggbb" text as an opaque colour: everything after the first character read as a base-16 number;
// text that does not parse (or nothing after the first character) gives 0xE8A33C.
QColor dotColor(const QString& text);

}  // namespace mirvel
