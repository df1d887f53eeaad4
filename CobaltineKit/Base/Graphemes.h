#pragma once

#include <QString>

namespace cobaltine::Graphemes {

// Texts shown to people are measured in user-perceived characters (extended grapheme clusters),
// so that an accented letter or an emoji sequence counts once and is never cut in half.
qsizetype count(const QString& text);

// The first `n` characters of `text` (all of it when it has no more; nothing when n <= 0).
QString prefix(const QString& text, qsizetype n);

// The last `n` characters of `text` (all of it when it has no more; nothing when n <= 0).
QString suffix(const QString& text, qsizetype n);

}  // namespace cobaltine::Graphemes
