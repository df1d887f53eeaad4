#pragma once

#include "CobaltineKit/TerminalHost/TerminalAppearance.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace cobaltine {

class TerminalHost;

// Hands each new look to every live terminal host: previews at once, consoles at once too unless
// the grid would change, in which case consoles get it once such changes have rested for `settle`.
class TerminalFanout : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultSettle{250};

    explicit TerminalFanout(const TerminalAppearance& look, std::chrono::milliseconds settle = defaultSettle,
                            QObject* parent = nullptr);

    const TerminalAppearance& latest() const { return m_latest; }
    const TerminalAppearance& consoleAppearance() const { return m_consoleAppearance; }
    bool isSettling() const { return m_pending.isActive(); }

    // Held weakly: a host deleted by its owner drops out by itself.
    void registerHost(TerminalHost* host, bool preview);
    // The hosts of one set that are still alive.
    int liveHosts(bool preview) const;
    void apply(const TerminalAppearance& look);
    void flush();

private:
    static void applyTo(QList<QPointer<TerminalHost>>& hosts, const TerminalAppearance& look);

    TerminalAppearance m_latest;
    TerminalAppearance m_consoleAppearance;
    std::chrono::milliseconds m_settle;
    QList<QPointer<TerminalHost>> m_consoles;
    QList<QPointer<TerminalHost>> m_previews;
    QTimer m_pending;  // a child of the fan-out: gone with it
};

}  // namespace cobaltine
