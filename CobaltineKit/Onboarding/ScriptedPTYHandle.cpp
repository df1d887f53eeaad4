/*
 * Acts as a terminal program without starting a process: typed bytes are echoed, edited into a
 * line and answered with scripts from `PracticeScript`. Public calls mostly queue a job on
 * `m_queue`, and the jobs hand output to `m_onOutput` and finally the exit code to `m_onExit`. The
 * line, escape and script state is touched only in those jobs and needs no lock; `m_running` and
 * `m_paused` are also used by callers directly, so `m_lock` guards them.
 */
#include "CobaltineKit/Onboarding/ScriptedPTYHandle.h"

#include <algorithm>
#include <csignal>

namespace cobaltine {

namespace {

// UTF-8 continuation bytes have the top bits 10: in "é" (C3 A9), A9 is one and C3 is not.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

ScriptedPTYHandle::ScriptedPTYHandle(AgentKind agent, bool resumed, PracticeTiming timing, PTYOutputHandler onOutput,
                                     PTYExitHandler onExit)
    : m_agent(agent), m_resumed(resumed), m_timing(timing), m_onOutput(std::move(onOutput)),
      m_onExit(std::move(onExit)), m_queue("com.ferrolumine.Mirvel.practice-console") {}

// Queued jobs hold a bare `this`, so the queue is shut down before the members they use are
// destroyed.
ScriptedPTYHandle::~ScriptedPTYHandle() { m_queue.shutdown(); }

bool ScriptedPTYHandle::isRunning() const {
    std::lock_guard guard(m_lock);
    return m_running;
}

void ScriptedPTYHandle::write(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    m_queue.async([this, bytes] {
        for (const char byte : bytes) receive(byte);
    });
}

void ScriptedPTYHandle::terminate() { end(exitTerminated); }

void ScriptedPTYHandle::kill9() { end(exitKilled); }

void ScriptedPTYHandle::sendSignal(int signalNumber) {
    switch (signalNumber) {
    case SIGHUP:
    case SIGKILL:
    // The shell's convention for death by signal: SIGTERM (15) gives 143.
    case SIGTERM: end(128 + signalNumber); return;
    case SIGSTOP: {
        std::lock_guard guard(m_lock);
        // Suspends and resumes have to pair up, so a repeated stop is ignored and one SIGCONT is
        // enough to go on.
        if (!m_running || m_paused) return;
        m_paused = true;
        m_queue.suspend();
        return;
    }
    case SIGCONT: {
        std::lock_guard guard(m_lock);
        if (!m_running || !m_paused) return;
        m_paused = false;
        m_queue.resume();
        return;
    }
    default: return;
    }
}

void ScriptedPTYHandle::end(int exitCode) {
    {
        std::lock_guard guard(m_lock);
        // Only the first end counts, so the exit handler is queued once, with that first code.
        if (!m_running) return;
        m_running = false;
        // On a queue left suspended the exit job below would never run.
        if (m_paused) {
            m_paused = false;
            m_queue.resume();
        }
    }
    // Behind everything already queued, which finds the console ended and writes nothing more.
    m_queue.async([this, exitCode] {
        if (m_onExit) m_onExit(exitCode);
    });
}

void ScriptedPTYHandle::printBanner() {
    m_queue.async([this] { send(PracticeScript::banner(m_agent, m_resumed)); });
}

void ScriptedPTYHandle::requestApproval() {
    m_queue.async([this] {
        if (m_agent != AgentKind::codex || m_awaitingApproval || !isRunning()) return;
        // Kept until the running script is over, when `play` picks it up; several requests in that
        // time become one.
        if (m_busy) {
            m_pendingRequest = true;
            return;
        }
        startApprovalRequest();
    });
}

void ScriptedPTYHandle::startApprovalRequest() {
    m_busy = true;
    m_awaitingApproval = true;
    play(PracticeScript::approvalRequest());
}

// ---- Input, byte by byte on the queue

void ScriptedPTYHandle::receive(char byte) {
    if (!isRunning()) return;
    const auto u = static_cast<unsigned char>(byte);
    // Cursor keys, function keys and bracketed-paste markers are swallowed whole.
    switch (m_escape) {
    case Escape::parameters:
        // In ESC [ A the "A" (0x41) ends the sequence; in ESC [ 200 ~ the digits lie below 0x40
        // and are skipped up to "~" (0x7E).
        if (u >= 0x40 && u <= 0x7E) m_escape = Escape::none;
        return;
    case Escape::start:
        if (byte == '[' || byte == 'O') {
            m_escape = Escape::parameters;
            return;
        }
        // ESC before any other byte is dropped alone, and that byte is handled below as a normal
        // key.
        m_escape = Escape::none;
        break;
    case Escape::none: break;
    }
    if (u == 0x1B) {
        m_escape = Escape::start;
        return;
    }
    // While the question stands, keys are neither echoed nor added to `m_line`.
    if (m_awaitingApproval) {
        answerApproval(byte);
        return;
    }
    // Keys typed while a script plays are dropped, not kept for later; that includes Ctrl-C.
    if (m_busy) return;
    switch (u) {
    case 0x03:
        m_line.clear();
        send("^C\r\n" + PracticeScript::prompt(m_agent));
        return;
    case 0x08:
    case 0x7F: eraseLastCharacter(); return;
    case 0x0D: {
        send("\r\n");
        const QString text = QString::fromUtf8(m_line);  // invalid sequences become U+FFFD
        m_line.clear();
        // Set before the script starts so that keys arriving during its pause are dropped; `play`
        // clears it at the end.
        m_busy = true;
        play(PracticeScript::reply(m_agent, text, m_timing.think));
        return;
    }
    default: break;
    }
    // Bytes from 0x80 up pass too, so a UTF-8 character is stored and echoed one byte at a time.
    if (u >= 0x20 && u != 0x7F) {
        m_line.append(byte);
        send(QByteArray(1, byte));
    }
    // Other control bytes, tab and line feed among them, are dropped.
}

void ScriptedPTYHandle::answerApproval(char byte) {
    PracticeSteps steps;
    if (byte == '1' || byte == 'y' || byte == 'Y')
        steps = PracticeScript::approved(m_timing.work);
    else if (byte == '2' || byte == 'n' || byte == 'N')
        steps = PracticeScript::denied(m_timing.work);
    else
        return;  // every other key waits for an answer
    m_awaitingApproval = false;
    m_busy = true;
    play(std::move(steps));
}

void ScriptedPTYHandle::eraseLastCharacter() {
    if (m_line.isEmpty()) return;
    // A character is its lead byte and the continuation bytes after it.
    qsizetype end = m_line.size();
    while (end > 0 && isContinuationByte(m_line.at(end - 1))) --end;
    // For "é" the loop stops behind C3 and this takes the lead byte as well. For "ab" the loop
    // moved nothing, so one byte goes. Continuation bytes without a lead go alone and leave the
    // character before them.
    if (end == m_line.size() || (end > 0 && static_cast<unsigned char>(m_line.at(end - 1)) >= 0xC0)) --end;
    m_line.truncate(std::max<qsizetype>(end, 0));
    send("\b \b");
}

// ---- Scripts

void ScriptedPTYHandle::play(PracticeSteps steps, qsizetype next) {
    for (; next < steps.size(); ++next) {
        if (!isRunning()) return;
        const PracticeStep& step = steps.at(next);
        switch (step.kind) {
        case PracticeStep::Kind::print: send(step.text); break;
        case PracticeStep::Kind::status: send(step.status.escapeSequence()); break;
        case PracticeStep::Kind::wait: {
            // `step` refers into `steps`, so the delay is read before the list is moved into the
            // job.
            const auto delay = std::chrono::duration_cast<SerialQueue::Duration>(step.seconds);
            // Returning frees the queue during the pause, so input and an end are still handled;
            // `m_busy` stays set until the rest has played.
            m_queue.asyncAfter(delay, [this, steps = std::move(steps), next] { play(steps, next + 1); });
            return;
        }
        case PracticeStep::Kind::requestApproval: {
            m_awaitingApproval = true;
            PracticeSteps rest = PracticeScript::approvalRequest();
            // The steps after the request are put behind the question's own, and the joined list
            // replaces this one.
            rest.append(steps.mid(next + 1));
            play(std::move(rest));
            return;
        }
        }
    }
    m_busy = false;
    // Looked at only after the last step, so a request that had to wait never cuts into a script.
    if (m_pendingRequest) {
        m_pendingRequest = false;
        startApprovalRequest();
    }
}

void ScriptedPTYHandle::send(const QByteArray& bytes) {
    if (!isRunning() || !m_onOutput) return;
    // The view is good only during the call; a handler that keeps the bytes must copy them.
    m_onOutput(QByteArrayView(bytes));
}

}  // namespace cobaltine
