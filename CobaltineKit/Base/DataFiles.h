#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cobaltine {

// File operations the stores share (the data folder's files, the preferences file, generated settings) and
// every reader of someone else's file (Claude Code's and Codex's): reading a file without hanging on a special
// file, replacing one whole or not at all, private folders, and a killed write's leftovers. Setting a damaged
// file aside is SetAside's. Any thread; keeps no state.
namespace DataFiles {

struct ReadResult {
    QByteArray bytes;
    int error = 0;  // 0, or the errno: ENOENT for a missing file, EISDIR or EINVAL for one that isn't a regular file
    bool ok() const { return error == 0; }
};

// A regular file (a link to one is followed) open for reading. Opening never blocks: a FIFO, a folder or a
// device in its place is not kept open and gives EINVAL (EISDIR for a folder). Owns its descriptor; one thread
// at a time.
class RegularFile {
public:
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // 0 while open, else the errno of the failed open.
    int error() const { return m_error; }
    int descriptor() const { return m_fd; }
    // Appends at most `max` bytes read at the current offset; how many were read, 0 at the end, -1 on an error.
    qint64 readInto(QByteArray& buffer, qint64 max);
    // From the current offset to the end.
    ReadResult readToEnd();

private:
    int m_fd = -1;
    int m_error = 0;
};

// Whether anything is at `path`: a file, a folder, a FIFO, a link (one to nothing too).
bool itemExists(const QString& path);

// The whole content of a regular file (a link to one is followed), as `RegularFile` opens it. While the file
// holds exactly `same`, it is compared as it is read and the bytes given are `same` itself: an unchanged file is
// not held in memory twice.
ReadResult readRegularFile(const QString& path, const QByteArray* same = nullptr);

// Writes `bytes` to a temporary file beside `path` (`path` plus "." and six letters or digits) and renames it
// over `path` once every byte is on the disk. A link at `path` is followed, so the file it names is replaced.
// The new file is readable and writable by its owner only, whatever the umask and the old file's mode. On any
// failure (a full disk, a file-size limit, a short write) the temporary file is removed, the old file stays
// whole, and the system's description of the cause is returned ("No space left on device", "File too large").
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes);

// Makes `folder` with every missing folder above it, each new one private to its owner (0700, whatever the
// umask); folders that exist are left as they are. 0, or the errno of the step that failed.
int makePrivateFolder(const QString& folder);

// Removes the temporary files a killed `writeAtomically` of `path` left beside it: regular files named
// exactly like `path` plus "." and six letters or digits. Call it where no write of `path` can be running.
void removeLeftoverTemporaries(const QString& path);
// The same for every file of `folder` whose name ends in `extension` (".json"): the leftovers of files that
// were never written whole are found too.
void removeLeftoverTemporariesIn(const QString& folder, const QString& extension);

}  // namespace DataFiles

}  // namespace cobaltine
