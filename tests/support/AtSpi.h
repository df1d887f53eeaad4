#pragma once

// The applications' accessibility tree on the session's accessibility bus (AT-SPI over D-Bus), as a screen reader
// sees it: outside tests find a control by role and accessible name, read where it lies on the screen, and press
// it. The application must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in a session bus that can start the
// accessibility bus (at-spi2-core). Main thread.

#include <QList>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

namespace testsupport {

class AtSpi {
public:
    struct Node {
        QString service;
        QString path;
        QString role;  // the role's name: "push button", "dialog", "tool tip", "frame", …
        QString name;
        QRect extents;  // on the screen
    };

    // Connects to the accessibility bus, starting it through the session bus when needed.
    AtSpi();
    ~AtSpi();
    AtSpi(const AtSpi&) = delete;
    AtSpi& operator=(const AtSpi&) = delete;

    bool isConnected() const { return !m_address.isEmpty(); }
    // Every node of every application, depth first.
    QList<Node> nodes() const;
    // The first node of that role and name (an empty role: any), within the time.
    std::optional<Node> waitFor(const QString& role, const QString& name,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Runs the node's first action (a button's press).
    bool press(const Node& node) const;

private:
    QString m_address;
    QString m_connection;
};

}  // namespace testsupport
