#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"

#include <string>

#include <sys/types.h>

namespace cobaltine {

// Starts a child on a pseudo-terminal without copying this process's memory (a vfork-style spawn, so the cost
// does not grow with the application's size or threads). The child leads its own session with the terminal as
// its controlling terminal on 0–2, every signal at its default, an empty mask, no other descriptor, the given
// folder and exactly the given environment. Used by PTYProcess: the terminal is opened on the caller's thread,
// the child started on the process's reader thread; any thread may call either.
struct PTYLaunch {
    pid_t pid = 0;  // > 0 when the program runs
    // When the program could not be run (the folder vanished: 126; no such program, not executable: 127), the
    // exit code to report as the child's; that child has already been collected.
    int failedExitCode = 0;

    bool runs() const { return pid > 0; }

    // A new terminal of `size`: its master (close-on-exec, blocking; the caller owns it) and the name of its
    // other side in `slaveName`. Throws PTYError::forkFailed.
    static int openTerminal(PTYSize size, std::string& slaveName);
    // Starts `executable` on the terminal named `slaveName`. `argv` and `envp` are null-terminated and must stay
    // valid during the call. Throws PTYError::forkFailed when no process can be made.
    static PTYLaunch spawnOn(const char* slaveName, const char* executable, char* const* argv, char* const* envp,
                             const char* cwd);
};

}  // namespace cobaltine
