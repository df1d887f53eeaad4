#pragma once

namespace cobaltine {

// How close an account is to its limit: what colours its usage texts and meters.
enum class UsageLevel { normal, warning, critical };

}  // namespace cobaltine
