#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace cobaltine {

// Receives one chunk of output, valid only during the call. Called on a worker thread.
using PTYOutputHandler = std::function<void(QByteArrayView chunk)>;
// Receives the exit code: the exit status, or 128 + the signal that ended the child.
using PTYExitHandler = std::function<void(int exitCode)>;

// A running or finished child in a pseudo-terminal.
class PTYHandle {
public:
    virtual ~PTYHandle() = default;

    // The child's process id; 0 when the program could not be run at all.
    virtual int pid() const = 0;
    // True until every byte of output and the exit have been delivered.
    virtual bool isRunning() const = 0;
    // Queues the bytes; never blocks the caller.
    virtual void write(const QByteArray& bytes) = 0;
    virtual void resize(PTYSize size) = 0;
    // Hang-up now, terminate after 2 s, kill after 5 s, each only while the child lives.
    virtual void terminate() = 0;
    virtual void kill9() = 0;
    virtual void sendSignal(int signalNumber) = 0;
    // Back-pressure: while paused no output is read, so a child that keeps writing blocks. The final
    // drain at exit still delivers what is left, so the exit is never held back.
    virtual void pauseReading() = 0;
    virtual void resumeReading() = 0;
};

// The child could not be created: `forkFailed` carries the errno of the failed call; `missingFolder` means the
// working folder is not there (checked before spawning, so the child never runs in the wrong place).
class PTYError : public std::exception {
public:
    enum class Kind { forkFailed, missingFolder };
    static PTYError forkFailed(int errorNumber) { return PTYError(Kind::forkFailed, errorNumber, {}); }
    static PTYError missingFolder(const QString& folder) { return PTYError(Kind::missingFolder, ENOENT, folder); }

    Kind kind() const { return m_kind; }
    int errorNumber() const { return m_errorNumber; }
    // The working folder that was missing; empty for other kinds.
    const QString& folder() const { return m_folder; }
    const char* what() const noexcept override {
        return m_kind == Kind::missingFolder ? "the working folder does not exist"
                                             : "could not create the pseudo-terminal child";
    }
    friend bool operator==(const PTYError& a, const PTYError& b) {
        return a.m_kind == b.m_kind && a.m_errorNumber == b.m_errorNumber && a.m_folder == b.m_folder;
    }

private:
    PTYError(Kind kind, int errorNumber, QString folder)
        : m_kind(kind), m_errorNumber(errorNumber), m_folder(std::move(folder)) {}
    Kind m_kind;
    int m_errorNumber;
    QString m_folder;
};

// Starts children. Both callbacks may run on any thread; every output chunk arrives before the exit.
class PTYSpawning {
public:
    virtual ~PTYSpawning() = default;
    // Throws PTYError when the child cannot be created.
    virtual std::shared_ptr<PTYHandle> spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                             PTYExitHandler onExit) = 0;
};

}  // namespace cobaltine
