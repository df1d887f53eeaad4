#pragma once

#include "CobaltineKit/Console/ConsoleEnvironment.h"
#include "CobaltineKit/Records/ConsoleRecord.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace testsupport {

// A temporary world for consoles that run fake agents: bin/ (first on the search path, where `writeAgent` puts
// the agents' scripts), record/ (where those scripts write what they saw, as $RECORD_DIR), project/, and the
// Claude and Codex folders. Used from the test's thread.
class FakeAgentFolder {
public:
    FakeAgentFolder();

    // Whether the folder and all its parts were made.
    bool isValid() const { return m_valid; }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString root() const { return m_dir.path(); }

    // bin/<name>: a shell script with `body` after its "#!/bin/sh" line. Fails the current test when it can't.
    void writeAgent(const QString& name, const QByteArray& body) const;

    // The consoles' environment in this folder: no relay, no automatic approval, no Claude account, no status
    // line of the owner's.
    cobaltine::ConsoleEnvironment environment() const;

    // A console of that agent named "Zarnel", working in project/.
    cobaltine::ConsoleRecord record(cobaltine::AgentKind agent, std::optional<QString> sessionId = {}) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

}  // namespace testsupport
