#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"

#include <sys/types.h>

namespace cobaltine {

// Starts a child on a new pseudo-terminal without copying this process's memory (a vfork-style spawn, so the
// cost does not grow with the application's size or threads). The child leads its own session with the terminal
// as its controlling terminal on 0–2, every signal at its default, an empty mask, no other descriptor, the given
// folder and exactly the given environment. Called by PTYProcess::spawn on the caller's thread.
struct PTYLaunch {
    int masterFd = -1;  // close-on-exec, blocking; owned by the caller
    pid_t pid = 0;      // > 0 when the program runs
    // When the program could not be run (the folder vanished: 126; no such program, not executable: 127), the
    // exit code the caller reports as the child's; the child has already been collected.
    int failedExitCode = 0;

    bool runs() const { return pid > 0; }

    // `argv` and `envp` are null-terminated. Throws PTYError::forkFailed when no terminal or process can be made.
    static PTYLaunch start(const char* executable, char* const* argv, char* const* envp, const char* cwd, PTYSize size);
};

}  // namespace cobaltine
