#pragma once

// Terminal hosts as the widget tests build them. Header only: the host lives in the view library, which only
// the widget test programs link.

#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <memory>

namespace testsupport {

// A host with the default font at 12 points, 100 lines of scrollback and a blinking block cursor.
inline std::unique_ptr<cobaltine::TerminalHost> makeHost() {
    return std::make_unique<cobaltine::TerminalHost>(cobaltine::TerminalHost::defaultFont(12), 100,
                                                     cobaltine::TerminalCursorStyle::blinkingBlock);
}

}  // namespace testsupport
