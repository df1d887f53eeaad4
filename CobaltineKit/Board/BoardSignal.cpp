/*
 * Reads a signal's name and console id from whichever payload its variant holds.
 */
#include "CobaltineKit/Board/BoardSignal.h"

#include <array>

namespace cobaltine {

// Compares counts alone; the order of `Payload`, `Kind` and the names below must be kept in step
// by hand.
static_assert(std::variant_size_v<BoardSignal::Payload> == size_t(BoardSignal::Kind::resumedAll) + 1);

QString BoardSignal::name() const {
    static constexpr std::array<const char*, 10> names{"submitted",     "moved",  "resized", "spawned", "status",
                                                       "resumeOffered", "panned", "zoomed",  "fitAll",  "resumedAll"};
    return QString::fromLatin1(names.at(payload.index()));
}

QUuid BoardSignal::consoleId() const {
    return std::visit(
        [](const auto& value) -> QUuid {
            // Decided at compile time for each payload type, so one without a `consoleId` member,
            // such as `Panned`, compiles and gives the null id.
            if constexpr (requires { value.consoleId; })
                return value.consoleId;
            else
                return QUuid();
        },
        payload);
}

}  // namespace cobaltine
