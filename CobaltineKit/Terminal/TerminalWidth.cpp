#include "CobaltineKit/Terminal/TerminalWidth.h"

#include <cstdint>

namespace cobaltine::TerminalWidth::detail {

#include "CobaltineKit/Terminal/TerminalWidthTable.inc"

}  // namespace cobaltine::TerminalWidth::detail
