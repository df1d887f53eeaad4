#pragma once

namespace cobaltine {

// How a host's terminal is shown: a widget (previews, sign-in sheets) or a board item (console cards).
// Chosen when the host is made.
enum class TerminalFront { widget, boardItem };

}  // namespace cobaltine
