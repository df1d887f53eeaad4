#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace cobaltine {

// File operations the data folder's stores share: reading a file without hanging on a special
// file, and setting a damaged file aside without ever replacing another.
namespace DataFiles {

struct ReadResult {
    QByteArray bytes;
    int error = 0;  // 0, or the errno: ENOENT for a missing file, EISDIR or EINVAL for one that isn't a regular file
    bool ok() const { return error == 0; }
};

// The whole content of a regular file (a link to one is followed). A folder, a FIFO or a device is
// not read: opening never blocks.
ReadResult readRegularFile(const QString& path);

// Renames `from` to `to` only when nothing exists at `to`. Returns 0 or the errno (EEXIST when `to`
// is taken). Falls back to link + unlink, or for a folder to a plain rename, where the file system
// cannot rename without replacing.
int renameNoReplace(const QString& from, const QString& to);

// "<folder>/<name without its extension>.corrupt-<yyyyMMdd-HHmmss>.json", the time in the local time zone.
QString setAsidePath(const QString& path, const QDateTime& time);

// Renames a damaged file to its set-aside name for the current time. Returns the new path, or none
// when the rename failed (the file then stays where it is).
std::optional<QString> setAside(const QString& path);

}  // namespace DataFiles

}  // namespace cobaltine
