#pragma once

#include <csignal>
#include <cstring>

#include <spawn.h>
#include <sys/types.h>

namespace cobaltine {

// The set for posix_spawnattr_setsigdefault. sigfillset leaves out the C library's two internal signals, which the
// spawn would then leave ignored in the child (and ignored survives exec): every bit is set, so those start at
// their default too.
inline sigset_t everySignal() {
    sigset_t all;
    std::memset(&all, 0xFF, sizeof all);
    return all;
}

// The attributes and file actions of one posix_spawn, used by every spawn of a child and destroyed with the
// object. The child starts in a session of its own (away from the application's terminal, ended as a whole) or in
// a process group of its own, with an empty signal mask and every signal at its default, so nothing ignored here
// stays ignored there. The caller adds the file actions its child needs, which run in the order added. Any thread.
class SpawnSetup {
public:
    enum class Detach { newSession, newGroup };

    explicit SpawnSetup(Detach detach) {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_actions);
        const sigset_t all = everySignal();
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (detach == Detach::newSession) {
            flags |= POSIX_SPAWN_SETSID;
        } else {
            posix_spawnattr_setpgroup(&m_attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&m_attributes, flags);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child's `fd` opened on `path` with `flags`.
    void open(int fd, const char* path, int flags) { posix_spawn_file_actions_addopen(&m_actions, fd, path, flags, 0); }
    // The child's `to` is a copy of `from`.
    void duplicate(int from, int to) { posix_spawn_file_actions_adddup2(&m_actions, from, to); }
    void changeFolder(const char* path) { posix_spawn_file_actions_addchdir_np(&m_actions, path); }
    // Every descriptor from `lowest` on is closed in the child.
    void closeFrom(int lowest) { posix_spawn_file_actions_addclosefrom_np(&m_actions, lowest); }

    // posix_spawn's answer: 0, or the error number.
    int spawn(pid_t& pid, const char* executable, char* const* argv, char* const* envp) const {
        return posix_spawn(&pid, executable, &m_actions, &m_attributes, argv, envp);
    }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
};

}  // namespace cobaltine
