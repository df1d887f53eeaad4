/*
 * Brings up the hook relay and hands back how that went as a value instead of an exception. start
 * builds the server, turns what its start throws into an Outcome, and goes on to write the Claude
 * Code settings only on success. failed logs a failure and packs it, and describe supplies the
 * sentence when the relay's own error type was thrown.
 */
#include "CobaltineKit/Relay/HookStartup.h"

#include "CobaltineKit/Agents/ClaudeHookSettings.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <cstring>
#include <filesystem>

namespace cobaltine::HookStartup {

namespace {

QString systemText(int errnoValue) { return QString::fromLocal8Bit(strerror(errnoValue)); }

// The same sentence goes to the log and into the result, and the server slot stays null.
Outcome failed(std::optional<HookRelayServer::ServerError> serverError, QString description) {
    qCWarning(logRelay).noquote() << "The hook relay did not start:" << description;
    return Outcome{Outcome::Kind::failed, nullptr, Failure{std::move(serverError), std::move(description)}};
}

}  // namespace

QString describe(const HookRelayServer::ServerError& error, const QString& socketPath) {
    using Kind = HookRelayServer::ServerError::Kind;
    // Only the three system call kinds carry an errno worth printing; the other two hold 0, so
    // their sentences leave it out.
    switch (error.kind()) {
    case Kind::pathTooLong:
        return QStringLiteral("The hook socket path “%1” is longer than %2 bytes.")
            .arg(socketPath)
            .arg(HookRelayServer::maxPathLength);
    case Kind::alreadyRunning:
        return QStringLiteral("Another Mirvel already serves the hook socket “%1”.").arg(socketPath);
    case Kind::socket:
        return QStringLiteral("Couldn't create the hook socket “%1”: %2.")
            .arg(socketPath, systemText(error.errnoValue()));
    case Kind::bind:
        return QStringLiteral("Couldn't bind the hook socket “%1”: %2.")
            .arg(socketPath, systemText(error.errnoValue()));
    case Kind::listen:
        return QStringLiteral("Couldn't listen on the hook socket “%1”: %2.")
            .arg(socketPath, systemText(error.errnoValue()));
    }
    // Reached only if the kind holds a value outside the enum, since each case above returns.
    return QString::fromUtf8(error.what());
}

StartResult start(const WorkspaceStore& store, const QString& helperPath, const std::optional<OwnerStatusLine>& owner,
                  HookRelayServer::MessageHandler onMessage, HookRelayServer::StatusHandler onStatus) {
    const QString socketPath = store.socketURL();
    auto server = std::make_unique<HookRelayServer>(socketPath, std::move(onMessage), std::move(onStatus));
    // The two specific handlers stand before std::exception because both types derive from it and
    // the first matching handler wins.
    try {
        server->start();
    } catch (const HookRelayServer::ServerError& error) {
        // Returned without going through failed, so this outcome logs no warning and carries no
        // Failure.
        if (error.kind() == HookRelayServer::ServerError::Kind::alreadyRunning)
            return StartResult{Outcome{Outcome::Kind::alreadyRunning, nullptr, std::nullopt}, std::nullopt};
        return StartResult{failed(error, describe(error, socketPath)), std::nullopt};
    } catch (const std::filesystem::filesystem_error& error) {
        const QString folder = QString::fromStdString(error.path1().string());
        return StartResult{failed(std::nullopt, QStringLiteral("Couldn't create the hook socket's folder “%1”: %2.")
                                                    .arg(folder, QString::fromLocal8Bit(error.code().message()))),
                           std::nullopt};
    } catch (const std::exception& error) {
        return StartResult{failed(std::nullopt, QStringLiteral("Couldn't start the hook relay on “%1”: %2.")
                                                    .arg(socketPath, QString::fromLocal8Bit(error.what()))),
                           std::nullopt};
    }

    // The server moves into the result before the settings are written; a failed write leaves the
    // outcome running and only sets settingsError.
    StartResult result{Outcome{Outcome::Kind::running, std::move(server), std::nullopt}, std::nullopt};
    result.settingsError = ClaudeHookSettings::write(store.claudeSettingsURL(), helperPath, owner);
    if (result.settingsError)
        qCWarning(logRelay).noquote() << "Couldn't write the Claude Code settings:" << *result.settingsError;
    return result;
}

}  // namespace cobaltine::HookStartup
