#pragma once

// The whole application with fake `claude` and `codex` programs that serve both roles: started in a console they
// report ready through the real hook helper and record every byte typed into them; started headless (the board
// assistant, the brief writer) they log their call and prompt and print the answer the test left in a file.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Console/PromptSender.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/Handoffs.h"
#include "Mirvel/AppModel/OrchestratorCommands.h"
#include "Mirvel/Cards/CardNoticeView.h"

#include "support/EnvGuard.h"

#include <QDirIterator>

namespace agentcommands {

using namespace liveconsoles;
using testsupport::pumpFor;
using testsupport::readBytes;
using testsupport::writeBytes;

// Headless: the call and prompt are logged, "brain.hold" holds the answer back, "brain.fail" makes it fail with
// that text, "brain.answer" is the answer object (claude prints it as its structured output, codex writes it to
// the file after -o). In a console: bracketed paste on, as the real agents ask for it, the Stop frame through
// tq-hook, then raw input recorded under the id.
inline const QByteArray kAgent = R"sh(if [ "$1" = "-p" ] || [ "$1" = "exec" ]; then
  cat > "$HOME/record/brain.prompt.$$"
  echo "$1" >> "$HOME/record/brain.calls"
  while [ -e "$HOME/brain.hold" ]; do sleep 0.05; done
  if [ -e "$HOME/brain.fail" ]; then cat "$HOME/brain.fail" >&2; exit 1; fi
  if [ "$1" = "exec" ]; then
    out=""; prev=""
    for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
    cat "$HOME/brain.answer" > "$out"
  else
    printf '{"type":"result","is_error":false,"result":"","structured_output":%s}' "$(cat "$HOME/brain.answer")"
  fi
  exit 0
fi
stty raw -echo
printf '\033[?2004h'
printf '{"hook_event_name":"Stop"}' | "$TQ_HOOK" claude
printf 'fake agent ready\r\n'
exec cat > "$HOME/record/$COBALTINE_CONSOLE_ID.in"
)sh";

class AgentCommandTest : public LiveConsoleTest {
protected:
    QString temporary = dir.filePath(QStringLiteral("tmp"));
    testsupport::EnvGuard tmpGuard{"TMPDIR"};

    void SetUp() override {
        LiveConsoleTest::SetUp();
        for (const char* name : {"claude", "codex"})
            testsupport::writeScript(home + QStringLiteral("/bin/") + QLatin1String(name), kAgent);
        ASSERT_TRUE(QDir().mkpath(temporary));
        // Headless runs make their folders in the temporary folder: this one, to see that none is left.
        qputenv("TMPDIR", QFile::encodeName(temporary));
        extraEnvironment.insert(QStringLiteral("TQ_HOOK"), QStringLiteral(MIRVEL_TQ_HOOK));
    }

    void answer(const QByteArray& json) { writeBytes(home + QStringLiteral("/brain.answer"), json); }
    void hold(bool on) {
        if (on)
            writeBytes(home + QStringLiteral("/brain.hold"), "");
        else
            QFile::remove(home + QStringLiteral("/brain.hold"));
    }
    void failWith(const QByteArray& text) { writeBytes(home + QStringLiteral("/brain.fail"), text); }
    // How many headless runs were started.
    qsizetype brainCalls() const { return readBytes(home + QStringLiteral("/record/brain.calls")).count('\n'); }
    // Every prompt a headless run read, joined.
    QString brainPrompts() const {
        QString all;
        QDirIterator it(home + QStringLiteral("/record"), {QStringLiteral("brain.prompt.*")}, QDir::Files);
        while (it.hasNext()) all += QString::fromUtf8(readBytes(it.next()));
        return all;
    }
    QStringList leftoverRunFolders() const {
        return QDir(temporary).entryList({QStringLiteral("mirvel-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString inputFile(const QUuid& id) const {
        return home + QStringLiteral("/record/") + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".in");
    }
    QByteArray input(const QUuid& id) const { return readBytes(inputFile(id)); }

    // Started, raw, ready and asking for bracketed paste.
    bool ready(const QUuid& id) {
        return pumpUntil(
            [&] {
                const auto found = model().consoleSlots().find(id);
                if (found == model().consoleSlots().end() || !found->second.controller) return false;
                const ConsoleController& controller = *found->second.controller;
                return QFileInfo::exists(inputFile(id)) && controller.isRunning() &&
                       controller.status().state == ConsoleState::ready && controller.bracketedPaste();
            },
            30s);
    }
    // A console of `agent` on the shown board, ready, named.
    QUuid console(AgentKind agent, const QString& name) {
        const std::optional<QUuid> id = model().spawnConsole(agent);
        EXPECT_TRUE(id);
        if (!id) return {};
        model().renameConsole(*id, name);
        EXPECT_TRUE(ready(*id)) << name.toStdString();
        return *id;
    }

    QStringList log(const QUuid& orchestrator) const {
        QStringList lines;
        if (const OrchestratorRecord* record = model().orchestrator(orchestrator))
            for (const OrchestratorLogLine& line : record->log) lines << rawValue(line.kind) + ": " + line.text;
        return lines;
    }
    // The ids of the live consoles of an agent kind, in board order.
    QList<QUuid> consolesOf(AgentKind agent) const {
        QList<QUuid> ids;
        for (const FleetMember& member : model().fleetMembers())
            if (member.agent == agent) ids << member.id;
        return ids;
    }
    QUuid orchestratorLinking(const QList<QUuid>& consoles) {
        const std::optional<QUuid> id = model().addOrchestrator();
        EXPECT_TRUE(id);
        for (const QUuid& console : consoles) model().toggleOrchestratorLink(*id, console, std::nullopt);
        return id.value_or(QUuid());
    }
    QString notice(const QUuid& id) {
        ConsoleCardView* view = card(id);
        return view && view->notice() ? view->notice()->text() : QString();
    }
};

}  // namespace agentcommands
