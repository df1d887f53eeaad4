#pragma once

#include <QByteArray>
#include <QString>

namespace cobaltine {

// File operations the data folder's stores share: reading a file without hanging on a special
// file. Setting a damaged file aside is SetAside's.
namespace DataFiles {

struct ReadResult {
    QByteArray bytes;
    int error = 0;  // 0, or the errno: ENOENT for a missing file, EISDIR or EINVAL for one that isn't a regular file
    bool ok() const { return error == 0; }
};

// The whole content of a regular file (a link to one is followed). A folder, a FIFO or a device is
// not read: opening never blocks.
ReadResult readRegularFile(const QString& path);

}  // namespace DataFiles

}  // namespace cobaltine
