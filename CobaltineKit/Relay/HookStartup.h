#pragma once

#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Agents/OwnerStatusLine.h"

#include <QString>

#include <memory>
#include <optional>

namespace cobaltine {

class WorkspaceStore;

// Starts the hook relay on the data folder's socket and only then points Claude Code at it by
// writing the generated settings, so hooks never go to a socket nobody serves.
namespace HookStartup {

// Why the relay could not start.
struct Failure {
    std::optional<HookRelayServer::ServerError> serverError;  // none for a failure outside the relay's own cases
    QString description;                                      // a sentence for the user's notice
};

struct Outcome {
    enum class Kind {
        running,         // `server` serves the socket; the caller keeps it and stops it at quit
        failed,          // `failure` says why; nothing was written
        alreadyRunning,  // another live process (or this one) serves the socket; nothing was touched
    };
    Kind kind;
    std::unique_ptr<HookRelayServer> server;  // running only
    std::optional<Failure> failure;           // failed only
};

struct StartResult {
    Outcome outcome;
    std::optional<QString> settingsError;  // running only: the settings file could not be written
};

// Never throws. Relay callbacks run on the relay's delivery queue.
StartResult start(const WorkspaceStore& store, const QString& helperPath, const std::optional<OwnerStatusLine>& owner,
                  HookRelayServer::MessageHandler onMessage, HookRelayServer::StatusHandler onStatus);

// "The hook socket path … is longer than 103 bytes.", "Couldn't bind the hook socket …: Address in use.", …
QString describe(const HookRelayServer::ServerError& error, const QString& socketPath);

}  // namespace HookStartup

}  // namespace cobaltine
