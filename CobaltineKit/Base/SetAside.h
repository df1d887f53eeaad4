#pragma once

#include <QDateTime>
#include <QString>

namespace cobaltine {

// Moving a damaged file out of its owner's way under a dated name, never over another file, so the owner can
// start afresh and the old bytes stay for the user. Used by the data folder's stores and the preferences file,
// on whichever thread does their file work; keeps no state.
namespace SetAside {

// How the set-aside name is made from the file's path and a time (stamp "yyyyMMdd-HHmmss", local time zone).
enum class Form {
    backup,   // "<file>.bak-<stamp>", then "<file>.bak-<stamp>-2", "-3" … while the name is taken
    corrupt,  // "<folder>/<name without its extension>.corrupt-<stamp>.json", one name only
};

struct MoveResult {
    QString path;   // where the file now is
    int error = 0;  // 0, or the errno of the last try (EEXIST when every name was taken)
    bool ok() const { return error == 0; }
};

// The name for the `attempt`-th try (1 the first); empty when the form has no name for that try.
QString pathFor(Form form, const QString& file, const QDateTime& time, int attempt = 1);

// Renames `file` to the first name of its form for `time` that nothing holds. On failure the file stays
// where it is.
MoveResult move(Form form, const QString& file, const QDateTime& time = QDateTime::currentDateTime());

// Renames `from` to `to` only when nothing exists at `to` (a dangling link counts). Returns 0 or the errno
// (EEXIST when `to` is taken). Falls back to link + unlink, or for a folder to a plain rename, where the file
// system cannot rename without replacing.
int renameNoReplace(const QString& from, const QString& to);

}  // namespace SetAside

}  // namespace cobaltine
