#pragma once

#include "CobaltineKit/Base/SerialQueue.h"
#include "CobaltineKit/Onboarding/PracticeScript.h"
#include "CobaltineKit/Onboarding/PracticeTiming.h"
#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QByteArray>

#include <mutex>

namespace cobaltine {

// One console of the practice board: no process, but a small player behind the same handle a real
// pseudo-terminal child has. It prints a banner, echoes typing (swallowing escape sequences), answers each
// line after the think pause, reports its state with program-status sequences and, for Codex, asks for and
// handles an approval. Made by ScriptedPTYSpawner. Every input, script step and callback runs on the
// handle's own serial queue, so output and exit arrive there, never on the main thread; the operations may
// be called from any thread and only queue work or flip the running and paused flags under the lock.
class ScriptedPTYHandle : public PTYHandle {
public:
    // No process exists; the largest 32-bit process id stands for it.
    static constexpr int scriptedPid = 2147483647;
    static constexpr int exitTerminated = 129;  // 128 + SIGHUP, as a hang-up ends a real child
    static constexpr int exitKilled = 137;      // 128 + SIGKILL

    ScriptedPTYHandle(AgentKind agent, bool resumed, PracticeTiming timing, PTYOutputHandler onOutput,
                      PTYExitHandler onExit);
    // Waits for a step that is running on the queue, then drops what is left.
    ~ScriptedPTYHandle() override;
    ScriptedPTYHandle(const ScriptedPTYHandle&) = delete;
    ScriptedPTYHandle& operator=(const ScriptedPTYHandle&) = delete;

    AgentKind agent() const { return m_agent; }
    bool resumed() const { return m_resumed; }

    int pid() const override { return scriptedPid; }
    // True until the first terminate, kill or ending signal.
    bool isRunning() const override;
    // Each byte goes through the input handling on the queue, in order.
    void write(const QByteArray& bytes) override;
    void resize(PTYSize) override {}
    // End the console with 129 and 137; the exit report comes once, whatever the number of ending calls.
    void terminate() override;
    void kill9() override;
    // SIGHUP, SIGKILL and SIGTERM end the console with 128 + the signal; SIGSTOP holds everything queued for
    // it still and SIGCONT lets it go on in order; every other signal is ignored.
    void sendSignal(int signalNumber) override;
    // The output is a few short texts: nothing to hold back.
    void pauseReading() override {}
    void resumeReading() override {}

    // Queues the banner; the spawner calls it once, right after making the handle.
    void printBanner();
    // Queues Codex's approval request: shown at once when idle, after the current script when busy, not again
    // while one is open; the Claude and shell consoles never ask.
    void requestApproval();

private:
    // Where the input is inside an escape sequence being swallowed.
    enum class Escape { none, start, parameters };

    // The rest run on the queue.
    void receive(char byte);
    void answerApproval(char byte);
    void eraseLastCharacter();
    void startApprovalRequest();
    void play(PracticeSteps steps, qsizetype next = 0);
    void send(const QByteArray& bytes);
    void end(int exitCode);

    const AgentKind m_agent;
    const bool m_resumed;
    const PracticeTiming m_timing;
    const PTYOutputHandler m_onOutput;
    const PTYExitHandler m_onExit;

    mutable std::mutex m_lock;  // guards the two flags below
    bool m_running = true;
    bool m_paused = false;

    // The queue's alone.
    QByteArray m_line;
    Escape m_escape = Escape::none;
    bool m_busy = false;
    bool m_awaitingApproval = false;
    bool m_pendingRequest = false;

    // Last, so that it stops before the members its tasks use are gone.
    SerialQueue m_queue;
};

}  // namespace cobaltine
