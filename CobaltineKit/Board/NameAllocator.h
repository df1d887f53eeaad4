#pragma once

#include <QString>
#include <QStringList>

namespace cobaltine {

// Default names for new consoles: unique on their board, numbered once all sixteen are taken.
namespace NameAllocator {

const QStringList& defaultNames();

// The first default name not in `taken` (compared exactly: case-sensitive, no trimming).
QString nextName(const QStringList& taken);

}  // namespace NameAllocator

}  // namespace cobaltine
