#pragma once

#include <csignal>
#include <cstring>

namespace cobaltine {

// The set for posix_spawnattr_setsigdefault, used by every spawn of a child. sigfillset leaves out the C
// library's two internal signals, which the spawn would then leave ignored in the child (and ignored
// survives exec): every bit is set, so those start at their default too.
inline sigset_t everySignal() {
    sigset_t all;
    std::memset(&all, 0xFF, sizeof all);
    return all;
}

}  // namespace cobaltine
