#pragma once

#include <QString>

namespace cobaltine {

// The count of things in a message: "1 console" for one, "0 consoles" and "3 consoles" otherwise (negative
// counts take the plural too). A pure function for any thread.
QString countPhrase(qint64 count, const QString& singular, const QString& plural);

}  // namespace cobaltine
