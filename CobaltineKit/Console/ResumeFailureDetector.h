#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <mutex>
#include <optional>

namespace cobaltine {

// Watches the first seconds of a process started to resume or fork a conversation, so that a
// console whose agent has no such conversation can fall back to a fresh start. Fed on the
// pseudo-terminal's read queue, asked and disarmed on the main thread.
class ResumeFailureDetector {
public:
    static constexpr qsizetype tailCapacity = 4096;

    ResumeFailureDetector(bool active, std::optional<QString> sessionId, double windowSeconds, const QDateTime& now);

    // Looks for the agent's no-conversation message in the output so far.
    void observe(QByteArrayView bytes, const QDateTime& now);

    // Whether an exit of the process is a failed resume; fires at most once. `Kind` is the
    // console's agent kind: any enumeration with the cases `claude` and `codex`.
    template <class Kind>
    bool isResumeFailure(Kind agent, int exitCode, const QDateTime& now) {
        const Evidence evidence = agent == Kind::claude  ? Evidence::phrase
                                  : agent == Kind::codex ? Evidence::exitAlone
                                                         : Evidence::never;
        return decide(evidence, exitCode, now);
    }

    void disarm();

    const std::optional<QString>& sessionId() const { return m_sessionId; }
    bool isActive() const;
    bool sawPhrase() const;
    QDateTime deadline() const;

    // Output text with escape sequences removed, column moves and line breaks turned into blanks,
    // and runs of blanks folded into one.
    static QString clean(const QString& text);

private:
    enum class Evidence { phrase, exitAlone, never };
    bool decide(Evidence evidence, int exitCode, const QDateTime& now);

    const std::optional<QString> m_sessionId;
    mutable std::mutex m_lock;
    bool m_active;
    QByteArray m_tail;
    bool m_sawPhrase = false;
    QDateTime m_deadline;
    std::optional<QString> m_needle;
};

}  // namespace cobaltine
