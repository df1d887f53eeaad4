#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace cobaltine {

// File operations the stores share (the data folder's files, the preferences file, generated settings):
// reading a file without hanging on a special file, and replacing one whole or not at all. Setting a
// damaged file aside is SetAside's. Any thread; keeps no state.
namespace DataFiles {

struct ReadResult {
    QByteArray bytes;
    int error = 0;  // 0, or the errno: ENOENT for a missing file, EISDIR or EINVAL for one that isn't a regular file
    bool ok() const { return error == 0; }
};

// The whole content of a regular file (a link to one is followed). A folder, a FIFO or a device is
// not read: opening never blocks. While the file holds exactly `same`, it is compared as it is read and the
// bytes given are `same` itself: an unchanged file is not held in memory twice.
ReadResult readRegularFile(const QString& path, const QByteArray* same = nullptr);

// Writes `bytes` to a temporary file beside `path` and renames it over `path` once every byte is on the
// file. On any failure (a full disk, a file-size limit, a short write) the temporary file is removed, the
// old file stays whole, and the error's description is returned. With `mode`, the new file has exactly those
// permissions before it holds a byte; without, it keeps the old file's (a new file gets the umask's).
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes,
                                       std::optional<mode_t> mode = std::nullopt);

// Removes the temporary files a killed `writeAtomically` of `path` left beside it: regular files named
// exactly like `path` plus "." and six letters or digits. Call it where no write of `path` can be running.
void removeLeftoverTemporaries(const QString& path);

}  // namespace DataFiles

}  // namespace cobaltine
