#include "CobaltineKit/Pty/PTYLaunch.h"

#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/Pty/SpawnSetup.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine {

namespace {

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
    SpawnSetup setup(SpawnSetup::Detach::newSession);
    // The session is made before the file actions run, so opening the terminal's other side (without O_NOCTTY)
    // makes it the controlling terminal, with the child's group in the foreground.
    setup.open(0, slaveName, O_RDWR);
    setup.duplicate(0, 1);
    setup.duplicate(0, 2);
    setup.changeFolder(cwd);
    setup.closeFrom(3);
    PTYLaunch launch;
    const int error = setup.spawn(launch.pid, executable, argv, envp);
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
