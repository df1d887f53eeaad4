#pragma once

#include <chrono>

namespace cobaltine {

// The two pauses of the practice board's scripted consoles. The practice board always uses `standard`;
// tests pass shorter ones. A plain value, copied into every console.
struct PracticeTiming {
    using Seconds = std::chrono::duration<double>;

    // Between a typed line and the pretend agent's answer.
    Seconds think{1.2};
    // While the Codex console "edits", and before it asks again after a denial.
    Seconds work{1.5};

    static const PracticeTiming standard;

    friend bool operator==(const PracticeTiming&, const PracticeTiming&) = default;
};

inline constexpr PracticeTiming PracticeTiming::standard{};

}  // namespace cobaltine
