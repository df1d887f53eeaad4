/*
 * Keeps the latest look and passes it to two weakly held sets of hosts, previews and consoles. A
 * look that leaves the console grid alone reaches both sets at once; one that changes it starts a
 * timer, and flush then hands consoles whatever look is latest. m_consoleAppearance is the look
 * last sent to the console set, so it can lag behind m_latest while the timer runs.
 */
#include "CobaltineKit/TerminalHost/TerminalFanout.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <algorithm>

namespace cobaltine {

TerminalFanout::TerminalFanout(const TerminalAppearance& look, std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent), m_latest(look), m_consoleAppearance(look), m_settle(settle), m_pending(this) {
    m_pending.setSingleShot(true);
    m_pending.setTimerType(Qt::PreciseTimer);
    connect(&m_pending, &QTimer::timeout, this, &TerminalFanout::flush);
}

void TerminalFanout::applyTo(QList<QPointer<TerminalHost>>& hosts, const TerminalAppearance& look) {
    hosts.removeIf([](const QPointer<TerminalHost>& host) { return host.isNull(); });
    // A host's apply may run arbitrary owner code; walk a copy.
    const QList<QPointer<TerminalHost>> live = hosts;
    for (const QPointer<TerminalHost>& host : live)
        if (host) host->apply(look);
}

void TerminalFanout::registerHost(TerminalHost* host, bool preview) {
    if (!host) return;
    QList<QPointer<TerminalHost>>& set = preview ? m_previews : m_consoles;
    set.removeIf([](const QPointer<TerminalHost>& h) { return h.isNull(); });
    if (!set.contains(host)) set.append(host);
    host->apply(m_latest);
}

int TerminalFanout::liveHosts(bool preview) const {
    const QList<QPointer<TerminalHost>>& set = preview ? m_previews : m_consoles;
    return int(std::count_if(set.begin(), set.end(), [](const QPointer<TerminalHost>& h) { return !h.isNull(); }));
}

void TerminalFanout::apply(const TerminalAppearance& look) {
    m_latest = look;
    applyTo(m_previews, look);
    // Compared with what consoles were last sent, not with the previous look: going from 12 to 14
    // and back to 12 points ends here on the second call, and the running timer later delivers 12.
    if (!m_consoleAppearance.regrids(look)) {
        // A pending settle hands consoles `latest`, this change included.
        if (isSettling()) return;
        m_consoleAppearance = look;
        applyTo(m_consoles, look);
        return;
    }
    // Starting a running timer restarts it, so a burst of size steps reaches consoles once, after
    // the last step.
    m_pending.start(m_settle);
}

void TerminalFanout::flush() {
    m_pending.stop();
    m_consoleAppearance = m_latest;
    applyTo(m_consoles, m_latest);
}

}  // namespace cobaltine
