#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Agents/ClaudeCredentialLookup.h"
#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Agents/OwnerStatusLine.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace cobaltine {

// What a console controller needs from the application, handed in by its owner. The three functions may
// be called from any thread.
struct ConsoleEnvironment {
    using AutoApproveTest = std::function<bool(AgentKind)>;
    using CredentialLookup = std::function<ClaudeCredentialLookup(const QUuid&)>;
    using StatusLineLookup = std::function<std::optional<OwnerStatusLine>(const QString& folder)>;

    QString socketPath;  // empty when no relay serves this application
    QString claudeSettingsPath;
    Environment baseEnvironment;
    QString searchPath;
    QString codexSessionsRoot;
    QString claudeSessionsDir;
    QString claudeProjectsDir;
    double resumeFailureWindow = 8.0;
    QString claudeBinary = QStringLiteral("claude");
    QString codexBinary = QStringLiteral("codex");
    AutoApproveTest allowsAutoApprove;
    CredentialLookup claudeCredential;
    StatusLineLookup ownerStatusLine;

    // Ready-made answers for consoles that run outside a real project (the practice board).
    static bool neverAutoApprove(AgentKind);
    static ClaudeCredentialLookup credentialAlwaysRemoved(const QUuid&);
    static std::optional<OwnerStatusLine> noOwnerStatusLine(const QString&);
};

}  // namespace cobaltine
