/*
 * Reads a regular file whole into memory and reports failure as an errno, refusing other file
 * types after opening but before reading.
 */
#include "CobaltineKit/Store/DataFiles.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine::DataFiles {

ReadResult readRegularFile(const QString& path) {
    ReadResult result;
    // Non-blocking so that a FIFO in the file's place cannot stall the caller; regular files ignore it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat info {};
    // Asks the open descriptor rather than the path, so the type tested belongs to the very file
    // that is read.
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        result.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else {
        // Only a size hint: the loop reads to end of file, so content beyond st_size is appended
        // too.
        if (info.st_size > 0) result.bytes.reserve(qsizetype(info.st_size));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                result.bytes.append(buffer, qsizetype(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                result.error = errno;
                // A partial read is dropped, so bytes never accompany an error.
                result.bytes.clear();
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

}  // namespace cobaltine::DataFiles
