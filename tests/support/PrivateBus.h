#pragma once

// A dbus-daemon of the test's own on a socket in a temporary folder, with no services to activate, so the
// machine's desktop never answers. Lives as long as the object.

#include "support/Files.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

namespace testsupport {

class PrivateBus {
public:
    PrivateBus() {
        writeBytes(m_dir.filePath(QStringLiteral("bus.conf")),
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=" +
                       m_dir.path().toUtf8() +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n");
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf")),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(5000) && pumpUntil([&] { return m_daemon.canReadLine(); }, std::chrono::seconds(5)))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isUp() const { return !m_address.isEmpty(); }
    // A connection under `name`; the caller disconnects it (QDBusConnection::disconnectFromBus).
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(m_address, name); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

}  // namespace testsupport
