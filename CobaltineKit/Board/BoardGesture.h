#pragma once

namespace cobaltine {

// A camera move the user made on the board, as the board's scroll view reports it: a drag or scroll that
// pans, or a zoom step. Moves made by the program are not gestures. A plain value for any thread.
enum class BoardGesture { pan, zoom };

}  // namespace cobaltine
