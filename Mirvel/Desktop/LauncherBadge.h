#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace mirvel {

// The count of consoles that need the user, where the desktop shows it: the launcher entry's badge (the
// `com.canonical.Unity.LauncherEntry` "Update" signal for "application://<desktop file>", which docks and panels
// follow) and the main window's title, "(N) Mirvel" or plain "Mirvel" at 0. The shell sets the count from the
// main model's needs-you count. Main thread.
class LauncherBadge : public QObject {
    Q_OBJECT
public:
    static inline const QString interface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString objectPath = QStringLiteral("/com/ferrolumine/Mirvel/LauncherEntry");

    // `desktopFile` without ".desktop"; empty: the application's desktop file name.
    LauncherBadge(QDBusConnection bus, QWidget* window, QString desktopFile = {}, QObject* parent = nullptr);

    // "application://<desktop file>.desktop".
    QString applicationUri() const;
    static QString windowTitle(int count);

    // Sends the count when it changed (the first call always); a negative count counts as 0.
    void setCount(int count);
    int count() const { return m_count; }

private:
    QDBusConnection m_bus;
    QPointer<QWidget> m_window;
    QString m_desktopFile;
    int m_count = -1;
};

}  // namespace mirvel
