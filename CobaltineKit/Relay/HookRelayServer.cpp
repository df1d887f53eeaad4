#include "CobaltineKit/Relay/HookRelayServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace cobaltine {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A one-shot event with a timed wait.
class Event {
public:
    void signal() {
        std::lock_guard guard(m_mutex);
        m_signalled = true;
        m_condition.notify_all();
    }
    bool waitFor(Clock::duration timeout) {
        std::unique_lock guard(m_mutex);
        return m_condition.wait_for(guard, timeout, [this] { return m_signalled; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};

}  // namespace

struct HookRelayServer::Session {
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    dev_t device = 0;
    ino_t inode = 0;
    Event finished;  // signalled once by the accept thread when it ends
    std::mutex lock;
    bool stopped = false;

    // Frames are handed on in the order their connections were accepted: two hook processes run one after
    // the other must be heard in that order, however their connections' threads happen to be scheduled.
    std::mutex orderLock;
    uint64_t nextTicket = 0;  // accept thread only
    uint64_t nextToDeliver = 0;
    std::map<uint64_t, SerialQueue::Task> decided;  // an empty task: the connection brought nothing

    bool isStopped() {
        std::lock_guard guard(lock);
        return stopped;
    }
};

struct HookRelayServer::Shared {
    MessageHandler onMessage;
    StatusHandler onStatus;
    SerialQueue deliveryQueue{"com.ferrolumine.Mirvel.hook-delivery"};
    std::mutex lock;  // guards session and activeConnections
    std::shared_ptr<Session> session;
    int activeConnections = 0;
};

namespace {

const char* kindName(HookRelayServer::ServerError::Kind kind) {
    using Kind = HookRelayServer::ServerError::Kind;
    switch (kind) {
    case Kind::socket: return "socket";
    case Kind::bind: return "bind";
    case Kind::listen: return "listen";
    case Kind::pathTooLong: return "pathTooLong";
    case Kind::alreadyRunning: return "alreadyRunning";
    }
    return "unknown";
}

// The zero-filled address for a path of at most 103 UTF-8 bytes; always passed with its full size.
std::optional<sockaddr_un> socketAddress(const QByteArray& path) {
    if (path.size() > static_cast<qsizetype>(HookRelayServer::maxPathLength) || path.contains('\0'))
        return std::nullopt;
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return address;
}

int connectTo(int fd, const sockaddr_un& address) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

enum class Probe { connected, refused, absent, undetermined };

// Whether a server answers at the address. Non-blocking, so that a server with a full backlog cannot hang us.
Probe probe(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Probe::undetermined;
    const int result = connectTo(fd, address);
    const int error = errno;
    ::close(fd);
    // A live server whose backlog is full refuses to queue us (EAGAIN): it is running all the same.
    if (result == 0 || error == EAGAIN || error == EINPROGRESS) return Probe::connected;
    if (error == ECONNREFUSED) return Probe::refused;
    if (error == ENOENT) return Probe::absent;
    return Probe::undetermined;
}

// Creates the folder and any missing parents, each private to its owner.
void createSocketFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::filesystem::path prefix;
    for (auto it = folder.begin(); it != folder.end(); ++it) {
        prefix /= *it;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::filesystem::filesystem_error("cannot create folder", prefix,
                                                    std::error_code(errno, std::generic_category()));
    }
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw std::filesystem::filesystem_error("cannot create folder", folder,
                                                std::error_code(ENOTDIR, std::generic_category()));
    // A folder made earlier, by an older version or by hand, is made private too (only our own).
    if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
}

// Reads exactly `length` bytes before the deadline into `out`; false on time-out, end of file or error.
bool readExactly(int fd, size_t length, Clock::time_point deadline, QByteArray& out) {
    constexpr size_t kChunk = 64 * 1024;
    char buffer[kChunk];
    out.clear();
    out.reserve(static_cast<qsizetype>(std::min(length, kChunk)));
    while (static_cast<size_t>(out.size()) < length) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd waiter{fd, POLLIN, 0};
        const int ready = ::poll(&waiter, 1, static_cast<int>(std::min<long long>(remaining, 1000)));
        if (ready == 0) return false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const size_t want = std::min(length - static_cast<size_t>(out.size()), kChunk);
        const ssize_t count = ::read(fd, buffer, want);
        if (count > 0) {
            out.append(buffer, static_cast<qsizetype>(count));
        } else if (count == 0) {
            return false;
        } else if (errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return true;
}

bool peerIsOurUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::geteuid();
}

using SharedPtr = std::shared_ptr<HookRelayServer::Shared>;
using SessionPtr = std::shared_ptr<HookRelayServer::Session>;

template <typename Message>
SerialQueue::Task delivery(const SharedPtr& shared, const SessionPtr& session, Message message) {
    return [shared, session, message = std::move(message)] {
        if (session->isStopped()) return;
        if constexpr (std::is_same_v<Message, StatusLineMessage>) {
            if (shared->onStatus) shared->onStatus(message);
        } else {
            if (shared->onMessage) shared->onMessage(message);
        }
    };
}

// Records what connection `ticket` brought and queues every decided delivery that no earlier connection
// still holds back. A connection is read for at most 250 ms, so a silent peer delays later frames no longer.
void settle(const SharedPtr& shared, const SessionPtr& session, uint64_t ticket, SerialQueue::Task task) {
    std::lock_guard guard(session->orderLock);
    session->decided.emplace(ticket, std::move(task));
    auto it = session->decided.begin();
    while (it != session->decided.end() && it->first == session->nextToDeliver) {
        if (it->second) shared->deliveryQueue.async(std::move(it->second));
        ++session->nextToDeliver;
        it = session->decided.erase(it);
    }
}

// What one connection's frame asks to deliver; empty when it brings nothing that decodes.
SerialQueue::Task serveConnection(const SharedPtr& shared, const SessionPtr& session, int fd) {
    const auto deadline = Clock::now() + 250ms;
    QByteArray header;
    if (!readExactly(fd, 4, deadline, header)) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.constData());
    const uint32_t length =
        (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
    if (length == 0 || length > HookRelayServer::maxBodyLength) return {};
    QByteArray body;
    if (!readExactly(fd, length, deadline, body)) return {};
    if (session->isStopped()) return {};
    const std::optional<QJsonObject> object = parseFrameBody(body);
    if (!object) return {};
    if (auto status = StatusLineMessageDecoder::decode(*object)) return delivery(shared, session, std::move(*status));
    if (auto message = HookMessageDecoder::decode(*object)) return delivery(shared, session, std::move(*message));
    return {};
}

// Hands an accepted connection to a thread of its own, unless 128 are already running.
void dispatchConnection(const SharedPtr& shared, const SessionPtr& session, int fd) {
    {
        std::lock_guard guard(shared->lock);
        if (shared->activeConnections >= HookRelayServer::maxConnections) {
            ::close(fd);
            return;
        }
        ++shared->activeConnections;
    }
    const uint64_t ticket = session->nextTicket++;
    try {
        std::thread([shared, session, fd, ticket] {
            SerialQueue::Task task = serveConnection(shared, session, fd);
            ::close(fd);
            settle(shared, session, ticket, std::move(task));
            std::lock_guard guard(shared->lock);
            --shared->activeConnections;
        }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
        settle(shared, session, ticket, {});
        std::lock_guard guard(shared->lock);
        --shared->activeConnections;
    }
}

void acceptLoop(const SharedPtr& shared, const SessionPtr& session) {
    // Waits up to 50 ms on the wake pipe alone so that persistent accept errors do not spin; true: leave.
    const auto backOff = [&] {
        pollfd wake{session->wakeRead, POLLIN, 0};
        return ::poll(&wake, 1, 50) > 0 || session->isStopped();
    };
    while (!session->isStopped()) {
        pollfd waiters[2] = {{session->listenFd, POLLIN, 0}, {session->wakeRead, POLLIN, 0}};
        const int ready = ::poll(waiters, 2, -1);
        const int pollError = errno;
        if (session->isStopped() || (ready > 0 && waiters[1].revents != 0)) break;
        if (ready < 0) {
            if (pollError == EINTR) continue;
            if (backOff()) break;
            continue;
        }
        if ((waiters[0].revents & POLLIN) == 0) {
            if (backOff()) break;
            continue;
        }
        const int fd = ::accept4(session->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int acceptError = errno;
            if (session->isStopped()) break;
            if (acceptError == EINTR || acceptError == EAGAIN || acceptError == ECONNABORTED) continue;
            if (backOff()) break;
            continue;
        }
        if (session->isStopped()) {
            ::close(fd);
            break;
        }
        // Only our own user's processes may talk to the relay; anyone else is closed unread.
        if (!peerIsOurUser(fd)) {
            ::close(fd);
            continue;
        }
        dispatchConnection(shared, session, fd);
    }
    ::close(session->listenFd);
    ::close(session->wakeRead);
    session->finished.signal();
}

}  // namespace

const char* HookRelayServer::ServerError::what() const noexcept { return kindName(m_kind); }

HookRelayServer::HookRelayServer(QString socketPath, MessageHandler onMessage, StatusHandler onStatus)
    : m_socketPath(std::move(socketPath)), m_shared(std::make_shared<Shared>()) {
    m_shared->onMessage = std::move(onMessage);
    m_shared->onStatus = std::move(onStatus);
}

HookRelayServer::~HookRelayServer() { stop(); }

bool HookRelayServer::isRunning() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->session != nullptr;
}

void HookRelayServer::start() {
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->session) throw ServerError::alreadyRunning();
    }
    const QByteArray path = m_socketPath.toUtf8();
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address) throw ServerError::pathTooLong();
    const std::string pathBytes = path.toStdString();
    createSocketFolder(std::filesystem::path(pathBytes).parent_path());

    switch (probe(*address)) {
    case Probe::connected: throw ServerError::alreadyRunning();
    case Probe::refused: {
        // Only a stale socket of our own is removed; anything else makes bind fail and stays as it is.
        struct stat status;
        if (::lstat(pathBytes.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid())
            ::unlink(pathBytes.c_str());
        break;
    }
    case Probe::absent:
    case Probe::undetermined: break;
    }

    const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) throw ServerError::socket(errno);
    const auto failAfterBind = [&](ServerError error) {
        ::close(listenFd);
        ::unlink(pathBytes.c_str());
        return error;
    };
    if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno;
        ::close(listenFd);
        throw ServerError::bind(error);
    }
    // Nobody can connect before listen, so the socket is private before it accepts anything.
    if (::chmod(pathBytes.c_str(), 0600) != 0) throw failAfterBind(ServerError::bind(errno));
    struct stat bound;
    if (::stat(pathBytes.c_str(), &bound) != 0) throw failAfterBind(ServerError::bind(errno));
    if (::listen(listenFd, maxConnections) != 0) throw failAfterBind(ServerError::listen(errno));
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) throw failAfterBind(ServerError::socket(errno));

    auto session = std::make_shared<Session>();
    session->listenFd = listenFd;
    session->wakeRead = wake[0];
    session->wakeWrite = wake[1];
    session->device = bound.st_dev;
    session->inode = bound.st_ino;
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->session) {
            closeQuietly(wake[0]);
            closeQuietly(wake[1]);
            throw failAfterBind(ServerError::alreadyRunning());
        }
        m_shared->session = session;
    }
    try {
        std::thread([shared = m_shared, session] { acceptLoop(shared, session); }).detach();
    } catch (const std::system_error& error) {
        {
            std::lock_guard guard(m_shared->lock);
            m_shared->session.reset();
        }
        closeQuietly(wake[0]);
        closeQuietly(wake[1]);
        throw failAfterBind(ServerError::socket(error.code().value()));
    }
}

void HookRelayServer::stop() {
    SessionPtr session;
    {
        std::lock_guard guard(m_shared->lock);
        session = std::move(m_shared->session);
        m_shared->session.reset();
    }
    if (!session) return;
    {
        std::lock_guard guard(session->lock);
        session->stopped = true;
    }
    const char one = 1;
    [[maybe_unused]] const ssize_t written = ::write(session->wakeWrite, &one, 1);
    // If the accept thread hangs, its wake pipe stays open rather than being reused under it.
    if (session->finished.waitFor(2s)) ::close(session->wakeWrite);

    if (!m_shared->deliveryQueue.isCurrent()) {
        auto drained = std::make_shared<Event>();
        if (m_shared->deliveryQueue.async([drained] { drained->signal(); })) drained->waitFor(1s);
    }

    const std::string pathBytes = m_socketPath.toUtf8().toStdString();
    struct stat status;
    if (::lstat(pathBytes.c_str(), &status) == 0 && status.st_dev == session->device && status.st_ino == session->inode)
        ::unlink(pathBytes.c_str());
}

std::optional<pid_t> HookRelayServer::socketOwnerPid(const QString& path) {
    const std::optional<sockaddr_un> address = socketAddress(path.toUtf8());
    if (!address) return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const bool known =
        connectTo(fd, *address) == 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
    ::close(fd);
    if (!known || credentials.pid <= 0) return std::nullopt;
    return credentials.pid;
}

}  // namespace cobaltine
