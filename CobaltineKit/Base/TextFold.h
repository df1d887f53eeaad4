#pragma once

#include <QString>

namespace cobaltine::TextFold {

// Folds a text for loose comparison: letter case and accents are ignored, runs of white space become one
// space and white space at both ends goes. Two names match when their folded forms are equal.
QString fold(const QString& text);

// A name on one line: each line break (CR LF, CR, LF, vertical tab, form feed, NEL, line and paragraph
// separators) becomes a space; nothing else changes.
QString singleLine(const QString& text);

}  // namespace cobaltine::TextFold
