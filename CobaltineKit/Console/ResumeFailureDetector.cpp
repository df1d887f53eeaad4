/*
 * Decides whether an early process exit means that the conversation to resume was missing. Output
 * passes through observe(), which keeps a short tail and looks for the failure message in it;
 * decide() then weighs the exit code, the deadline and, depending on the agent, whether that
 * message was seen. The lock guards the state both sides share, and once the detector fires or is
 * disarmed it stays off.
 */
#include "CobaltineKit/Console/ResumeFailureDetector.h"

#include "CobaltineKit/Base/EscapeSequence.h"

namespace cobaltine {

namespace {

constexpr QChar kEscape(0x1B);
// Strings: operating-system commands only; designators: character-set selection.
constexpr EscapeSequence::Rules kRules{"]", "()*+"};

// At most one blank in a row, so wrapped or padded output still matches the single-spaced needle.
void appendBlank(QString& out) {
    if (!out.endsWith(QLatin1Char(' '))) out.append(QLatin1Char(' '));
}

}  // namespace

ResumeFailureDetector::ResumeFailureDetector(bool active, std::optional<QString> sessionId, double windowSeconds,
                                             const QDateTime& now)
    : m_sessionId(std::move(sessionId)), m_active(active), m_deadline(now.addMSecs(qRound64(windowSeconds * 1000.0))) {
    // Without a session there is no needle and observe() does nothing, though an agent judged by
    // its exit alone can still fire.
    if (m_sessionId) m_needle = QStringLiteral("No conversation found with session ID: ") + *m_sessionId;
}

void ResumeFailureDetector::observe(QByteArrayView bytes, const QDateTime& now) {
    std::lock_guard guard(m_lock);
    if (!m_active || m_sawPhrase || !m_needle || now >= m_deadline) return;
    m_tail.append(bytes);
    // The newest 4096 bytes stay, so a message split between chunks is still found whole.
    if (m_tail.size() > tailCapacity) m_tail.remove(0, m_tail.size() - tailCapacity);
    if (clean(QString::fromUtf8(m_tail)).contains(*m_needle)) m_sawPhrase = true;
}

bool ResumeFailureDetector::decide(Evidence evidence, int exitCode, const QDateTime& now) {
    std::lock_guard guard(m_lock);
    // Exit 0 is no failure, and 127 is what StatusModel::exitDetail reports as a program not
    // found. The deadline itself is already too late.
    if (!m_active || now >= m_deadline || exitCode < 1 || exitCode > 126) return false;
    const bool fires = evidence == Evidence::exitAlone || (evidence == Evidence::phrase && m_sawPhrase);
    if (fires) m_active = false;
    return fires;
}

void ResumeFailureDetector::disarm() {
    std::lock_guard guard(m_lock);
    m_active = false;
}

bool ResumeFailureDetector::isActive() const {
    std::lock_guard guard(m_lock);
    return m_active;
}

bool ResumeFailureDetector::sawPhrase() const {
    std::lock_guard guard(m_lock);
    return m_sawPhrase;
}

QDateTime ResumeFailureDetector::deadline() const {
    std::lock_guard guard(m_lock);
    return m_deadline;
}

QString ResumeFailureDetector::clean(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == kEscape) {
            // An unfinished sequence takes the rest of the text.
            const EscapeSequence sequence = EscapeSequence::starting(text, i, kRules);
            if (!sequence.isFinished()) break;
            // "No", ESC [4G, "conversation" reads as "No conversation"; without the blank the
            // words would run together.
            if (sequence.finalByte == u'G') appendBlank(out);  // a move to a column
            i = sequence.end;
            continue;
        }
        if (c == u'\r' || c == u'\n' || c == u' ') {
            appendBlank(out);
        } else {
            out.append(c);
        }
        ++i;
    }
    return out;
}

}  // namespace cobaltine
