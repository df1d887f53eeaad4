/*
 * Scans /proc for this user's processes that run our executable, and picks the one that counts as
 * the other instance. The scan lists our own process too, which is why otherInstance takes own and
 * skips it.
 */
#include "CobaltineKit/Relay/InstanceGuard.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine::InstanceGuard {

// With owner 40, own 40 and candidates 40 and 52, the owner is us, so the loop passes over 40 and
// returns 52.
std::optional<pid_t> otherInstance(std::optional<pid_t> socketOwner, const QList<pid_t>& candidates, pid_t own) {
    if (socketOwner && *socketOwner != own) return socketOwner;
    for (pid_t candidate : candidates)
        if (candidate != own) return candidate;
    return std::nullopt;
}

QList<pid_t> runningInstances() {
    QList<pid_t> pids;
    struct stat self {};
    if (::stat("/proc/self/exe", &self) != 0) return pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    const uid_t uid = ::getuid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps purely numeric names: "1234" passes, "self" parses as 0, and "12ab" stops at a
        // letter.
        if (pid <= 0 || *end != '\0') continue;
        const QByteArray folder = QByteArrayLiteral("/proc/") + entry->d_name;
        struct stat owner {};
        struct stat executable {};
        // The same file, not merely the same path: a copy elsewhere is another program.
        if (::stat(folder.constData(), &owner) != 0 || owner.st_uid != uid) continue;
        if (::stat((folder + "/exe").constData(), &executable) != 0) continue;
        if (executable.st_dev == self.st_dev && executable.st_ino == self.st_ino) pids.append(pid_t(pid));
    }
    ::closedir(proc);
    // readdir promises no order.
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace cobaltine::InstanceGuard
