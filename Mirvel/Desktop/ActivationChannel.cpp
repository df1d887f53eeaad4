/*
 * Lets a second start hand over to the running instance through a local socket. The serving side
 * claims the path in `listen`, then accepts connections from the event loop; each accepted peer
 * becomes a `QLocalSocket` that reads one line, emits the signal, answers and disconnects. The
 * asking side uses plain blocking-style calls against a single deadline and needs no event loop.
 * Both sides check the other's uid before exchanging any bytes. The device and inode recorded
 * while binding later decide whether `close` may remove the file.
 */
#include "Mirvel/Desktop/ActivationChannel.h"

#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/Log.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mirvel {

namespace {

using Clock = std::chrono::steady_clock;

// The longest request a peer may send before it is closed.
constexpr qsizetype maxRequestLength = 64;

// None for an empty path or one over the limit. The structure starts zeroed and the limit is
// shorter than `sun_path`, so the copied bytes stay null-terminated.
std::optional<sockaddr_un> socketAddress(const QByteArray& path) {
    if (path.isEmpty() || path.size() > ActivationChannel::maxPathLength) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// Works from either end, since the kernel supplies the credentials of the other side. A failed
// query counts as a foreign user.
bool peerIsOurUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

// Never negative, because `poll` takes a negative time-out as waiting forever. A deadline already
// passed gives 0, which makes `poll` look once and return.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    // The time left is worked out again on each pass, so interrupting signals cannot stretch the
    // wait. A positive result may also mean an error or hang-up on the descriptor; the caller's
    // next call on it finds that out.
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Connected to the socket (non-blocking) or -1.
int connectTo(const sockaddr_un& address, Clock::time_point deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    // A full backlog: the connection completes when the server accepts.
    if ((errno == EAGAIN || errno == EINPROGRESS) && waitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
    }
    ::close(fd);
    return -1;
}

// A stream socket may take only part of the bytes, so sending resumes at `sent`. `MSG_NOSIGNAL`
// turns a peer that has gone into an error return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const QByteArray& bytes, Clock::time_point deadline) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads one line (with its line feed) before the deadline; none on time-out, end of file or a longer line.
std::optional<QByteArray> readLine(int fd, Clock::time_point deadline) {
    QByteArray line;
    while (!line.endsWith('\n')) {
        // The length is checked before each read of up to 64 bytes, so a line of exactly 64 bytes
        // may still grow to 128 before it is refused.
        if (line.size() > maxRequestLength || !waitFor(fd, POLLIN, deadline)) return std::nullopt;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            line.append(buffer, n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return std::nullopt;
        }
    }
    return line;
}

// The run folder: missing parents are made, the folder itself private.
std::optional<QString> makeFolder(const QString& folder) {
    // `mkdir` makes only the last component, hence the parents first. An existing entry is
    // accepted if it is a folder or a link to one, and keeps the mode it has.
    cobaltine::DataFiles::makePrivateFolder(QFileInfo(folder).absolutePath());
    const QByteArray bytes = QFile::encodeName(folder);
    if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Couldn't create %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno)));
    struct stat status;
    if (::stat(bytes.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    return std::nullopt;
}

}  // namespace

QString ActivationChannel::socketPath(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/run/") + socketName;
}

bool ActivationChannel::askToActivate(const QString& path, std::chrono::milliseconds limit) {
    const auto address = socketAddress(QFile::encodeName(path));
    if (!address) return false;
    // One deadline covers all steps: if connecting takes 300 ms of a 2000 ms limit, 1700 ms remain
    // for sending and reading together.
    const auto deadline = Clock::now() + limit;
    const int fd = connectTo(*address, deadline);
    if (fd < 0) return false;
    // The folder is private, but a socket of another user is still never spoken to.
    const bool answered = peerIsOurUser(fd) && sendAll(fd, request, deadline) && readLine(fd, deadline) == answer;
    ::close(fd);
    return answered;
}

ActivationChannel::ActivationChannel(QObject* parent) : QObject(parent) {}

ActivationChannel::~ActivationChannel() { close(); }

bool ActivationChannel::isListening() const { return m_listenFd >= 0; }

std::optional<QString> ActivationChannel::listen(const QString& path) {
    // Dropping the earlier socket first means that a failure further down leaves the channel not
    // listening.
    close();
    const QByteArray bytes = QFile::encodeName(path);
    const auto address = socketAddress(bytes);
    if (!address)
        return QStringLiteral("The activation socket path \u201C%1\u201D is longer than %2 bytes.")
            .arg(path)
            .arg(maxPathLength);
    if (auto failure = makeFolder(QFileInfo(path).path())) return failure;

    struct stat existing;
    // `lstat` looks at the entry itself, so a symbolic link is not mistaken for the socket it
    // points to.
    if (::lstat(bytes.constData(), &existing) == 0) {
        // The deadline is already due, so the probe does not hold up the start. A connection
        // proves that someone is serving the path, and its file must then stay.
        const int probe = connectTo(*address, Clock::now());
        if (probe >= 0) {
            ::close(probe);
            return QStringLiteral("Another process serves %1").arg(path);
        }
        // Only a stale socket of our own is removed; anything else makes bind fail and stays as it is.
        if (S_ISSOCK(existing.st_mode) && existing.st_uid == ::geteuid()) ::unlink(bytes.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("Couldn't make the activation socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    // The text is built before `close`, which could overwrite `errno`. `bound` says whether the
    // file at the path is ours to remove: when `bind` fails, whatever lies there belongs to
    // someone else.
    const auto fail = [&](const char* what, bool bound) {
        const QString text = QStringLiteral("Couldn't %1 %2: %3")
                                 .arg(QLatin1String(what), path, QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        if (bound) ::unlink(bytes.constData());
        return text;
    };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return fail("bind", false);
    // Nobody can connect before listen, so the socket is private before it accepts anything.
    struct stat bound;
    // The mode is set explicitly because the one `bind` gives depends on the umask. The same step
    // records the file's identity for `close`.
    if (::chmod(bytes.constData(), 0600) != 0 || ::stat(bytes.constData(), &bound) != 0) return fail("secure", true);
    if (::listen(fd, 8) != 0) return fail("listen on", true);

    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Members are set only once every step has succeeded, so `isListening` never reports a
    // half-made socket.
    m_listenFd = fd;
    m_path = path;
    m_device = bound.st_dev;
    m_inode = bound.st_ino;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ActivationChannel::accept);
    return std::nullopt;
}

void ActivationChannel::close() {
    if (m_listenFd < 0) return;
    // The notifier goes before the descriptor is closed, as it must not watch a number the system
    // may hand out again.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    const QByteArray bytes = QFile::encodeName(m_path);
    struct stat status;
    // Another process may have put its own socket at this path meanwhile; a different device or
    // inode leaves that file alone.
    if (::lstat(bytes.constData(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode)
        ::unlink(bytes.constData());
}

void ActivationChannel::accept() {
    for (;;) {
        // One notification can stand for several waiting connections, so the loop takes them until
        // none is left. That relies on the listening socket being non-blocking: otherwise the last
        // call would stall the main thread.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        if (!peerIsOurUser(fd)) {
            qCWarning(logApp) << "Closed an activation request from another user";
            ::close(fd);
            continue;
        }
        auto* peer = new QLocalSocket(this);
        // The `QLocalSocket` owns the descriptor only after this succeeds, so the failure branch
        // closes it by hand.
        if (!peer->setSocketDescriptor(fd)) {
            ::close(fd);
            delete peer;
            continue;
        }
        serve(peer);
    }
}

// The timer has the peer as its context, so it lapses when the peer is deleted earlier.
void ActivationChannel::serve(QLocalSocket* peer) {
    // A peer that says nothing useful in time is dropped.
    QTimer::singleShot(answerLimit, peer, [peer] { peer->abort(); });
    // Every ending, whether abort or orderly disconnect, frees the peer here. Deletion is deferred
    // because the signal can arise inside the peer's own `readyRead` handler.
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        // A request may arrive in pieces: "acti" alone just waits for more, while over 64 bytes
        // without a line feed ends the connection.
        if (!peer->canReadLine()) {
            if (peer->bytesAvailable() > maxRequestLength) peer->abort();
            return;
        }
        const QByteArray line = peer->readLine(maxRequestLength + 1);
        // The comparison includes the line feed, so exactly the 9 bytes of `request` pass.
        if (line != request) {
            peer->abort();
            return;
        }
        qCInfo(logApp) << "Another start of Mirvel asked to be let in; activating the main window";
        Q_EMIT activationRequested();
        peer->write(answer);
        peer->flush();
        // Unlike `abort`, this lets bytes still waiting to be written go out before the connection
        // closes.
        peer->disconnectFromServer();
    });
}

}  // namespace mirvel
