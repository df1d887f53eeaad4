#pragma once

#include "CobaltineKit/Agents/BrainAgent.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <variant>

namespace cobaltine {

// Why a headless run gave no answer. `message()` is the lower-case fragment the callers show behind
// their own prefix. Two errors are equal when the kind and every payload of that kind are equal.
class AgentRunError {
public:
    enum class Kind { binaryMissing, notLoggedIn, failed, invalidOutput, timedOut };

    static AgentRunError binaryMissing(BrainAgent agent) { return {Kind::binaryMissing, agent, 0, {}}; }
    static AgentRunError notLoggedIn(BrainAgent agent) { return {Kind::notLoggedIn, agent, 0, {}}; }
    static AgentRunError failed(qint32 code, QString message) { return {Kind::failed, {}, code, std::move(message)}; }
    // The detail is kept for tests and never shown.
    static AgentRunError invalidOutput(QString detail) { return {Kind::invalidOutput, {}, 0, std::move(detail)}; }
    static AgentRunError timedOut() { return {Kind::timedOut, {}, 0, {}}; }

    Kind kind() const { return m_kind; }
    BrainAgent agent() const { return m_agent; }  // binaryMissing, notLoggedIn
    qint32 code() const { return m_code; }        // failed
    // failed: the message given; invalidOutput: the detail.
    const QString& text() const { return m_text; }

    // "claude is not installed (not found on PATH)", "codex is not logged in", the failure's message or
    // "it exited with code 3", "the answer was not in the expected format", "no answer within the time limit".
    QString message() const;

    friend bool operator==(const AgentRunError&, const AgentRunError&) = default;

private:
    AgentRunError(Kind kind, BrainAgent agent, qint32 code, QString text)
        : m_kind(kind), m_agent(agent), m_code(code), m_text(std::move(text)) {}

    Kind m_kind;
    BrainAgent m_agent = BrainAgent::claude;
    qint32 m_code = 0;
    QString m_text;
};

// The outcome of a headless run: the bytes of one JSON value, or why there are none.
class AgentRunResult {
public:
    AgentRunResult(QByteArray answer) : m_state(std::in_place_index<0>, std::move(answer)) {}
    AgentRunResult(AgentRunError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const QByteArray& answer() const { return std::get<0>(m_state); }
    // Only when not ok().
    const AgentRunError& error() const { return std::get<1>(m_state); }

    friend bool operator==(const AgentRunResult&, const AgentRunResult&) = default;

private:
    std::variant<QByteArray, AgentRunError> m_state;
};

}  // namespace cobaltine
