#pragma once

#include "CobaltineKit/Relay/HookMessage.h"
#include "CobaltineKit/Base/SerialQueue.h"

#include <QString>

#include <sys/types.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {

// The application's end of the hook channel: a unix stream socket on which every connection carries one
// length-prefixed JSON frame (4-byte big-endian body length of 1...8 MiB, then the body, all within 250 ms).
// Decoded messages reach the callbacks one at a time on the server's serial delivery queue, in the order their
// connections were accepted; nothing is ever written back. Only peers of our own uid are read.
class HookRelayServer {
public:
    using MessageHandler = std::function<void(const HookMessage&)>;
    using StatusHandler = std::function<void(const StatusLineMessage&)>;

    static constexpr uint32_t maxBodyLength = 8 * 1024 * 1024;
    static constexpr size_t maxPathLength = 103;  // UTF-8 bytes
    static constexpr int maxConnections = 128;

    // Why `start` failed. Cases compare by kind and errno; there is no message text of its own.
    class ServerError : public std::exception {
    public:
        enum class Kind { socket, bind, listen, pathTooLong, alreadyRunning };

        static ServerError socket(int errnoValue) { return {Kind::socket, errnoValue}; }
        static ServerError bind(int errnoValue) { return {Kind::bind, errnoValue}; }
        static ServerError listen(int errnoValue) { return {Kind::listen, errnoValue}; }
        static ServerError pathTooLong() { return {Kind::pathTooLong, 0}; }
        static ServerError alreadyRunning() { return {Kind::alreadyRunning, 0}; }

        Kind kind() const { return m_kind; }
        int errnoValue() const { return m_errno; }
        bool operator==(const ServerError& other) const { return m_kind == other.m_kind && m_errno == other.m_errno; }
        const char* what() const noexcept override;

    private:
        ServerError(Kind kind, int errnoValue) : m_kind(kind), m_errno(errnoValue) {}
        Kind m_kind;
        int m_errno;
    };

    HookRelayServer(QString socketPath, MessageHandler onMessage, StatusHandler onStatus);
    ~HookRelayServer();  // stops
    HookRelayServer(const HookRelayServer&) = delete;
    HookRelayServer& operator=(const HookRelayServer&) = delete;

    const QString& socketPath() const { return m_socketPath; }

    // Creates the socket (its folder 0700, the socket 0600) and starts accepting. Throws ServerError, or
    // std::filesystem::filesystem_error when the socket's folder cannot be created.
    void start();

    // Stops accepting, waits up to 2 s for the accept thread and up to 1 s for queued deliveries (which are
    // dropped), and removes the socket file if it is still the one this server created. No callback starts
    // after it returns. Safe when not started and from the delivery queue itself.
    void stop();

    bool isRunning() const;

    // The process that serves the socket at `path`, or nothing when none answers.
    static std::optional<pid_t> socketOwnerPid(const QString& path);

    // Implementation state, shared with the server's threads.
    struct Shared;
    struct Session;

private:
    QString m_socketPath;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace cobaltine
