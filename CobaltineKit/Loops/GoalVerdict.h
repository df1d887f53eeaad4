#pragma once

#include <QString>

#include <utility>

namespace cobaltine {

// The outcome of one goal check: the goal is reached (`met`), was examined and is not reached yet (`notMet`),
// or the check itself broke down (`failed`), each with a one-line reason. Made by the goal checker on its
// worker thread, applied by the loop engine on the main thread. A plain value.
class GoalVerdict {
public:
    enum class Kind { met, notMet, failed };

    static GoalVerdict met(QString reason) { return {Kind::met, std::move(reason)}; }
    static GoalVerdict notMet(QString reason) { return {Kind::notMet, std::move(reason)}; }
    static GoalVerdict failed(QString reason) { return {Kind::failed, std::move(reason)}; }

    Kind kind() const { return m_kind; }
    const QString& reason() const { return m_reason; }

    friend bool operator==(const GoalVerdict&, const GoalVerdict&) = default;

private:
    GoalVerdict(Kind kind, QString reason) : m_kind(kind), m_reason(std::move(reason)) {}

    Kind m_kind;
    QString m_reason;
};

// "met", "notMet", "failed": for test output and logs.
QString rawValue(GoalVerdict::Kind kind);

}  // namespace cobaltine
