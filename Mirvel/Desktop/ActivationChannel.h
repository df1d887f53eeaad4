#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <optional>

class QLocalSocket;
class QSocketNotifier;

namespace mirvel {

// The running instance's door for newcomers: a unix socket "run/ui.sock" in the data folder (the folder 0700,
// the socket 0600 before it accepts, peers of another uid closed unread). A second start of the application sends
// "activate"; the running instance raises its main window and answers "activated", and the newcomer ends. The
// relay socket beside it only ever carries hook frames. The server lives on the main thread; `askToActivate` is
// called by a newcomer's entry before it has any window.
class ActivationChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString socketName = QStringLiteral("ui.sock");
    static inline const QByteArray request = QByteArrayLiteral("activate\n");
    static inline const QByteArray answer = QByteArrayLiteral("activated\n");
    static constexpr std::chrono::milliseconds answerLimit{2000};
    static constexpr qsizetype maxPathLength = 103;  // UTF-8 bytes, as for the relay socket

    // "<data folder>/run/ui.sock"
    static QString socketPath(const QString& dataFolder);

    // Newcomer side: whether a process of our uid serving `path` answered the request within `limit`.
    static bool askToActivate(const QString& path, std::chrono::milliseconds limit = answerLimit);

    explicit ActivationChannel(QObject* parent = nullptr);
    ~ActivationChannel() override;  // closes

    // Starts serving `path`, making its folder (0700) when missing. A stale socket of ours that nobody serves is
    // replaced; anything else in the way is left alone. Returns why it could not start, or none.
    std::optional<QString> listen(const QString& path);
    // Stops serving and removes the socket file when it is still the one this channel made.
    void close();
    bool isListening() const;
    const QString& path() const { return m_path; }

Q_SIGNALS:
    // A newcomer asked; the answer goes out after the handlers return.
    void activationRequested();

private:
    void accept();
    void serve(QLocalSocket* peer);

    int m_listenFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

}  // namespace mirvel
