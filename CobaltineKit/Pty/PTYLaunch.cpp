#include "CobaltineKit/Pty/PTYLaunch.h"

#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/Pty/SpawnSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine {

namespace {

// Attributes and file actions, destroyed with the object.
class SpawnSetup {
public:
    SpawnSetup(const char* slaveName, const char* cwd) {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
        const sigset_t all = everySignal();
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // The session is made before the file actions run, so opening the terminal's other side (without
        // O_NOCTTY) makes it the controlling terminal, with the child's group in the foreground.
        posix_spawn_file_actions_addopen(&actions, 0, slaveName, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
        posix_spawn_file_actions_addchdir_np(&actions, cwd);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

bool canEnter(const char* path) {
    struct stat folder {};
    return ::stat(path, &folder) == 0 && S_ISDIR(folder.st_mode) && ::access(path, X_OK) == 0;
}

// Failures of the machine rather than of the program: reported as a failed start, not as the child's exit.
bool isResourceError(int error) { return error == EAGAIN || error == ENOMEM || error == ENOSYS; }

}  // namespace

int PTYLaunch::openTerminal(PTYSize size, std::string& slaveName) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) throw PTYError::forkFailed(errno);
    char name[128];
    winsize windowSize{};
    windowSize.ws_row = size.rows;
    windowSize.ws_col = size.cols;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
        ioctl(master, TIOCSWINSZ, &windowSize) != 0) {
        const int error = errno;
        ::close(master);
        throw PTYError::forkFailed(error);
    }
    slaveName = name;
    return master;
}

PTYLaunch PTYLaunch::spawnOn(const char* slaveName, const char* executable, char* const* argv, char* const* envp,
                             const char* cwd) {
    const SpawnSetup setup(slaveName, cwd);
    PTYLaunch launch;
    const int error = posix_spawn(&launch.pid, executable, &setup.actions, &setup.attributes, argv, envp);
    if (error != 0) {
        if (isResourceError(error)) throw PTYError::forkFailed(error);
        // The child ended inside the spawn: as a forked child would, it reports 126 when it could not enter the
        // folder and 127 when the program could not be run.
        launch.pid = 0;
        launch.failedExitCode = canEnter(cwd) ? 127 : 126;
    }
    return launch;
}

}  // namespace cobaltine
