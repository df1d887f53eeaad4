#pragma once

#include <QString>

namespace cobaltine::TextFold {

// Folds a text for loose comparison: letter case and accents are ignored, runs of white space become one
// space and white space at both ends goes. Two names match when their folded forms are equal.
QString fold(const QString& text);

}  // namespace cobaltine::TextFold
