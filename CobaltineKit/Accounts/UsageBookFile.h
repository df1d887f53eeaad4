#pragma once

#include "CobaltineKit/Accounts/UsageBook.h"
#include "CobaltineKit/Store/StoreError.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace cobaltine {

// "usage.json" in the data folder: the usage book as the last run left it, so the usage pill shows the last
// known numbers after a restart. {"v": 1, "accounts": [entry…]} in book order, written with the store's
// encoder; an entry leaves "account" out for Main. Called by the usage bookkeeper on the main thread.
namespace UsageBookFile {

inline const QString fileName = QStringLiteral("usage.json");

// The book in `folder`'s file, repaired: the first entry of an account wins, percents are held within
// 0...100, blank and repeated labels are dropped, at most 4 model-scoped windows are kept, and a reset time
// more than UsageBook::furthestReset after `now` is dropped. Never fails: without a usable file the book is
// empty. A file that reads but isn't a usage file of this version is set aside, never overwritten.
UsageBook load(const QString& folder, const QDateTime& now = QDateTime::currentDateTimeUtc());

// Writes the book atomically (the old file stays whole when writing fails), making the folder first.
std::optional<StoreError> save(const UsageBook& book, const QString& folder);

}  // namespace UsageBookFile

}  // namespace cobaltine
