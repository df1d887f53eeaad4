#include "CobaltineKit/Store/PrivateDataFolder.h"

#include "CobaltineKit/Base/DataFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine::PrivateDataFolder {

namespace {

constexpr mode_t othersBits = 077;

// Opens `name` in `folder` (AT_FDCWD: a path) without following a link, only when it is of `type`, owned by us,
// and the object looked at before opening is the one opened; -1 otherwise. Special files are never opened.
int openOwn(int folder, const char* name, mode_t type) {
    struct stat before {};
    if (::fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if ((before.st_mode & S_IFMT) != type || before.st_uid != ::geteuid()) return -1;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (type == S_IFDIR ? O_DIRECTORY : 0);
    const int fd = ::openat(folder, name, flags);
    if (fd < 0) return -1;
    struct stat after {};
    if (::fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        (after.st_mode & S_IFMT) != type || after.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void tighten(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & othersBits) != 0) ::fchmod(fd, info.st_mode & 07700);
}

bool isOurFile(const char* name) { return std::strstr(name, ".json") != nullptr; }

// Tightens our files in the open folder `fd` (which it takes), and with `recurse` the folders in it likewise.
void tightenFolder(int fd, bool recurse) {
    tighten(fd);
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (recurse) {
            const int folder = openOwn(::dirfd(listing), name, S_IFDIR);
            if (folder >= 0) tightenFolder(folder, false);
            continue;
        }
        if (!isOurFile(name)) continue;
        const int file = openOwn(::dirfd(listing), name, S_IFREG);
        if (file < 0) continue;
        tighten(file);
        ::close(file);
    }
    ::closedir(listing);
}

}  // namespace

int prepare(const QString& root) {
    if (const int error = DataFiles::makePrivateFolder(root)) return error;
    const int fd = openOwn(AT_FDCWD, QFile::encodeName(root).constData(), S_IFDIR);
    if (fd < 0) return 0;
    const int workspaces = openOwn(fd, "workspaces", S_IFDIR);
    if (workspaces >= 0) tightenFolder(workspaces, true);
    tightenFolder(fd, false);
    return 0;
}

}  // namespace cobaltine::PrivateDataFolder
