/*
 * Runs orchestrator input through to the bytes that reach a console's process. The mount helper
 * starts a fake agent in a pseudo-terminal and waits until it is ready; the agent writes what it
 * receives to a file named after its console. A test then submits text, waits for that file to
 * match, and compares the orchestrator's log. Hook events travel through the relay that the
 * model's start brings up, so the model is started before a console is mounted. Delivery is
 * asynchronous: arrivals are awaited, and absences are checked after a pause.
 */
#include "AppModelFixture.h"

#include "CobaltineKit/Console/PromptSender.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace std::chrono_literals;

namespace {

// Records its raw input in $RECORD_DIR/<console id>.in; tells the relay through the real helper that it took a
// prompt and finished it, the second time only once its terminal is raw.
const QByteArray kRecordingAgent = R"(printf '{"hook_event_name":"UserPromptSubmit"}' | "$TQ_HOOK" claude
stty raw -echo
printf '{"hook_event_name":"Stop"}' | "$TQ_HOOK" claude
exec cat > "$RECORD_DIR/$COBALTINE_CONSOLE_ID.in"
)";

// Uses the same function as the sender, so expectations follow its format; the first test below
// pins the actual bytes once.
QByteArray paste(const QString& text) { return PromptSender::pasteBytes(text); }

}  // namespace

namespace appmodeltest {

// The started model (relay up) with one shown workspace whose consoles run the recording agent in real
// pseudo-terminals and report through `tq-hook`.
class OrchestratorDelivery : public AppModelTest {
protected:
    std::unique_ptr<AppModel> model;
    testsupport::FakeAgentFolder world;
    QUuid workspaceId;
    QStringList questions;
    bool answer = false;
    // The states a console has passed through, without immediate repeats. A short working state
    // would be missed by looking at the current status alone, and mount needs to know it happened.
    std::map<QUuid, QList<ConsoleState>> states;

    // The base setup comes first because temp and store are used here. The agent scripts are
    // written before a console can be started, and the relay must exist before an agent sends its
    // first hook.
    void SetUp() override {
        AppModelTest::SetUp();
        ASSERT_TRUE(world.isValid());
        world.writeAgent("claude", kRecordingAgent);
        world.writeAgent("codex", kRecordingAgent);
        model = makeModel();
        model->start();
        ASSERT_NE(model->relay(), nullptr);
        // Joins message and button with a slash and replies with the value of answer at that
        // moment, so a test can change it between two submissions.
        model->setConfirmer([this](const QString& message, const QString& button) {
            questions << message + " / " + button;
            return answer;
        });
        Workspace workspace = Workspace::create("Main", temp.filePath("project"));
        workspaceId = workspace.id;
        model->project().setWorkspaces({workspace});
        model->project().setActiveWorkspaceId(workspaceId);
    }

    // Ends the processes that are still running. Some tests leave a console paused, so it is
    // resumed before the stop; slots without a controller are passed over.
    void TearDown() override {
        for (auto& [id, slot] : model->consoleSlots()) {
            if (!slot.controller) continue;
            if (slot.controller->isPaused()) slot.controller->unpause();
            slot.controller->stop();
        }
    }

    // The socket path leads the hook helper to this test's relay, and TQ_HOOK gives the agent
    // script the helper's path.
    ConsoleEnvironment environment() const {
        ConsoleEnvironment environment = world.environment();
        environment.socketPath = store->socketURL();
        environment.baseEnvironment.insert("TQ_HOOK", QStringLiteral(MIRVEL_TQ_HOOK));
        return environment;
    }

    // Has to match the name the script builds from COBALTINE_CONSOLE_ID: upper case and without
    // braces. With another spelling the file would not be found on a case-sensitive file system.
    QString inputFile(const QUuid& id) const {
        return world.path("record/" + id.toString(QUuid::WithoutBraces).toUpper() + ".in");
    }
    QByteArray input(const QUuid& id) const { return readBytes(inputFile(id)); }

    // A console on the shown workspace, running; agents wait until their hooks have been heard and their
    // terminal is raw.
    std::shared_ptr<ConsoleController> mount(const QString& name, AgentKind agent, std::optional<QUuid> team = {}) {
        ConsoleRecord record = world.record(agent);
        record.name = name;
        record.teamId = team;
        // Edits a copy of the workspaces and sets it back. The name and team are filled in before
        // that and before the controller is built, because both take the record as it is then.
        QList<Workspace> all = model->workspaces();
        all[0].consoles.append(record);
        model->project().setWorkspaces(all);
        auto controller = std::make_shared<ConsoleController>(record, environment(), model->spawner(),
                                                              std::make_shared<testsupport::RecordingOutput>(),
                                                              model->matcher(), model->consoleSlots().retiring());
        // Set before the start so that the first state changes are recorded. The id is captured by
        // value because the record is local to this call.
        controller->onChange = [this, id = record.id](ConsoleController& c) {
            QList<ConsoleState>& seen = states[id];
            if (seen.isEmpty() || seen.last() != c.status().state) seen.append(c.status().state);
        };
        model->consoleSlots()[record.id] = ConsoleSlot{controller, {}, {}, workspaceId};
        // What a terminal reports of Claude Code and Codex: they ask for bracketed paste.
        controller->setBracketedPaste(true);
        controller->start(ConsoleController::StartMode::fresh);
        // A fake agent under the sanitizers on a busy machine can take many seconds to start and report ready.
        EXPECT_TRUE(pumpUntil([&] { return controller->isRunning(); }, 30s));
        // Codex and Claude are awaited in different ways; a plain shell needs no more than a
        // running process, as it has no recording script behind it.
        if (agent == AgentKind::codex) {
            // Codex tells its state through its session log, not hooks: raw is enough.
            EXPECT_TRUE(pumpUntil([&] { return QFileInfo::exists(inputFile(record.id)); }, 30s)) << name.toStdString();
        } else if (agent == AgentKind::claude) {
            // The file appears after stty has made the terminal raw, since cat is the script's
            // last command. Having seen working proves that the first hook arrived, and being
            // ready now proves the second did. Typing earlier would let the terminal turn Enter's
            // \r into \n and echo the input.
            EXPECT_TRUE(pumpUntil([&] {
                const QList<ConsoleState>& seen = states[record.id];
                return QFileInfo::exists(inputFile(record.id)) && seen.contains(ConsoleState::working) &&
                       controller->status().state == ConsoleState::ready;
            }, 30s)) << name.toStdString();
        }
        return controller;
    }

    // One hook event sent by the real helper as the console's agent would.
    void sendHook(const QUuid& console, const char* event) {
        // The helper gets an environment of just these two variables, so nothing from the test's
        // own environment can steer it.
        QProcess helper;
        QProcessEnvironment env;
        env.insert("COBALTINE_CONSOLE_ID", console.toString(QUuid::WithoutBraces).toUpper());
        env.insert("COBALTINE_SOCKET", store->socketURL());
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(MIRVEL_TQ_HOOK), {"claude"});
        ASSERT_TRUE(helper.waitForStarted());
        // For UserPromptSubmit this writes {"hook_event_name":"UserPromptSubmit"}, the same form
        // the agent script sends.
        helper.write(QByteArray(R"({"hook_event_name":")") + event + "\"}");
        // Closing the channel gives the helper the end of its input, so it does not wait for more.
        helper.closeWriteChannel();
        ASSERT_TRUE(helper.waitForFinished(5000));
    }

    // Gives the lines as kind and text, oldest first, and an empty list for an unknown
    // orchestrator.
    QStringList log(const QUuid& orchestrator) const {
        QStringList lines;
        if (const OrchestratorRecord* record = model->orchestrator(orchestrator))
            for (const OrchestratorLogLine& line : record->log) lines << rawValue(line.kind) + ": " + line.text;
        return lines;
    }

    QUuid addTeam(const QString& name) {
        TeamRecord team;
        team.id = QUuid::createUuid();
        team.name = name;
        QList<Workspace> all = model->workspaces();
        all[0].teams.append(team);
        model->project().setWorkspaces(all);
        return team.id;
    }

    // Linking is a toggle: a new orchestrator has no links, so one call links an id, and the same
    // id twice would unlink it again. Consoles must be mounted first, because one without a slot
    // is not linked.
    QUuid orchestratorLinking(const QList<QUuid>& consoles, const QList<QUuid>& teams = {}) {
        const auto id = model->addOrchestrator();
        EXPECT_TRUE(id);
        for (const QUuid& console : consoles) model->toggleOrchestratorLink(*id, console, std::nullopt);
        for (const QUuid& team : teams) model->toggleOrchestratorLink(*id, std::nullopt, team);
        return id.value_or(QUuid());
    }
};

TEST_F(OrchestratorDelivery, ABroadcastIsPastedIntoReadyConsolesAndSubmittedAfterThePause) {
    auto alpha = mount("Alpha", AgentKind::claude);
    auto beta = mount("Beta", AgentKind::codex);
    auto gamma = mount("Gamma", AgentKind::claude);
    // A paused console stays linked and counts in the total, but gets no text.
    gamma->pause();
    const QUuid id = orchestratorLinking({alpha->record().id, beta->record().id, gamma->record().id});

    QElapsedTimer clock;
    clock.start();
    // The spaces, the line break and the leading marker are stripped, so the consoles receive
    // hello.
    model->submitOrchestratorInput(id, "  >hello \n");
    const QByteArray expected = paste("hello") + "\r";
    // Checks the paste format against literal bytes: ESC [200~ before the text and ESC [201~ after
    // it.
    ASSERT_EQ(paste("hello"), "\x1b[200~hello\x1b[201~");
    ASSERT_TRUE(pumpUntil([&] { return input(alpha->record().id).startsWith(paste("hello")); }));
    ASSERT_TRUE(pumpUntil([&] { return input(alpha->record().id) == expected; }));
    // The clock started before the submission, so a slow machine can only lengthen this time and
    // the lower bound stays sound.
    EXPECT_GE(clock.elapsed(), 150) << "Enter follows the paste after the pause";
    ASSERT_TRUE(pumpUntil([&] { return input(beta->record().id) == expected; }));
    EXPECT_EQ(log(id), (QStringList{"you: hello", "sent: Sent to 2 of 3 — Gamma is paused"}));
    // Leaves time for a stray paste or a second Enter to arrive before the absences are checked.
    pumpFor(200ms);
    EXPECT_EQ(input(gamma->record().id), "");
    EXPECT_EQ(input(alpha->record().id), expected) << "one Enter only";
}

TEST_F(OrchestratorDelivery, TextThatWouldEndThePasteArrivesWithoutEscapeAndIsSubmittedOnce) {
    auto alpha = mount("Alpha", AgentKind::claude);
    const QUuid id = orchestratorLinking({alpha->record().id});
    // Left as it is, the inner ESC [201~ would end the paste early and the \r after it would
    // submit the first half. Expected instead: ESC is dropped, which leaves [201~ and [A as plain
    // text, and the \r becomes \n.
    model->submitOrchestratorInput(id, ">run \x1b[201~\rrm -rf build\x1b[A");
    const QByteArray expected = "\x1b[200~run [201~\nrm -rf build[A\x1b[201~\r";
    ASSERT_TRUE(pumpUntil([&] { return input(alpha->record().id) == expected; }))
        << input(alpha->record().id).toStdString();
    // A second Enter would come after a delay, so the counts are taken once that time has passed.
    pumpFor(250ms);
    const QByteArray got = input(alpha->record().id);
    EXPECT_EQ(got.count('\r'), 1);
    EXPECT_EQ(got.count('\x1b'), 2) << "only the paste's own start and end";
    // The log keeps the text as it was typed, escapes included; the cleaning applies to what is
    // sent.
    EXPECT_EQ(log(id), (QStringList{"you: run \x1b[201~\rrm -rf build\x1b[A", "sent: Sent to Alpha"}));
}

TEST_F(OrchestratorDelivery, ADirectMessageAsksBeforeTypingToAWorkingConsole) {
    auto alpha = mount("Alpha", AgentKind::claude);
    auto beta = mount("Beta", AgentKind::claude);
    // No links at all: a message with a name reaches a console without them.
    const QUuid id = orchestratorLinking({});
    sendHook(alpha->record().id, "UserPromptSubmit");
    // The event passes through another process and the relay, so the new state has to be awaited
    // before the question depends on it.
    ASSERT_TRUE(pumpUntil([&] { return alpha->status().state == ConsoleState::working; }));

    answer = false;
    model->submitOrchestratorInput(id, "@alpha hi");
    // The name is matched without regard to case: @alpha finds Alpha, and the question uses the
    // console's own spelling.
    EXPECT_EQ(questions, QStringList{"Alpha is working. Send anyway? / Send"});
    EXPECT_EQ(log(id), (QStringList{"you: @alpha hi", "sent: Sent to nobody — skipped: Alpha is working"}));

    // Yes: the working console gets it with the ready one.
    answer = true;
    model->submitOrchestratorInput(id, "@Beta, @Alpha go on");
    // One question more than before: Alpha is asked about again, while Beta is ready and needs
    // none.
    EXPECT_EQ(questions.size(), 2);
    ASSERT_TRUE(pumpUntil([&] { return input(alpha->record().id) == paste("go on") + "\r"; }));
    ASSERT_TRUE(pumpUntil([&] { return input(beta->record().id) == paste("go on") + "\r"; }));
    // The first two log lines belong to the refused message. Recipients are listed in the order
    // they were addressed, Beta before Alpha.
    EXPECT_EQ(log(id).mid(2), (QStringList{"you: @Beta, @Alpha go on", "sent: Sent to Beta, Alpha"}));
}

TEST_F(OrchestratorDelivery, DirectMessagesReportUnknownNamesMissingTextAndHardSkips) {
    auto alpha = mount("Alpha", AgentKind::claude);
    auto gamma = mount("Gamma", AgentKind::claude);
    gamma->pause();
    const QUuid id = orchestratorLinking({});
    struct Case {
        const char* name;
        const char* text;
        QStringList log;
    };
    // Unknown names are gathered into one error line and don't stop the names that were found. A
    // missing message ends with its error, and no sent line follows.
    const Case cases[] = {
        {"unknown",
         "@Nobody hi",
         {"you: @Nobody hi", "error: No console or team called Nobody.", "sent: Sent to nobody"}},
        {"two unknown and one known",
         "@x @Gamma @y hi",
         {"you: @x @Gamma @y hi", "error: No console or team called x, y.",
          "sent: Sent to nobody — skipped: Gamma is paused"}},
        {"no message", "@Alpha", {"you: @Alpha", "error: Write the message after the name."}},
    };
    for (const Case& c : cases) {
        // The rows share one orchestrator and its log grows, so each row compares only the lines
        // added since this point.
        const qsizetype before = log(id).size();
        model->submitOrchestratorInput(id, c.text);
        EXPECT_EQ(log(id).mid(before), c.log) << c.name;
    }
    EXPECT_TRUE(questions.isEmpty()) << "a paused console is never asked about";
    pumpFor(250ms);
    EXPECT_EQ(input(alpha->record().id), "");
    EXPECT_EQ(input(gamma->record().id), "");
}

TEST_F(OrchestratorDelivery, BareMarkersAndBlankInputDoNothing) {
    auto alpha = mount("Alpha", AgentKind::claude);
    const QUuid id = orchestratorLinking({alpha->record().id});
    // A log line raises the revision, so an equal revision also shows that nothing was logged.
    const qint64 revision = model->fleet().revision();
    for (const char* text : {">", "/", "  ", "", "> \t", "\n/\n"}) model->submitOrchestratorInput(id, text);
    EXPECT_TRUE(log(id).isEmpty());
    EXPECT_EQ(model->fleet().revision(), revision);
    // This text would be deliverable, but the orchestrator id is unknown, so Alpha must receive
    // nothing.
    model->submitOrchestratorInput(QUuid::createUuid(), ">hello");
    pumpFor(250ms);
    EXPECT_EQ(input(alpha->record().id), "");
}

TEST_F(OrchestratorDelivery, ATerminalIsNeverTypedToNotEvenThroughItsTeam) {
    const QUuid crew = addTeam("Crew");
    auto beta = mount("Beta", AgentKind::claude, crew);
    auto shell = mount("Shell", AgentKind::zsh, crew);
    // The link is to the team, so its members are the candidates and the shell would be among them
    // if its kind were not considered.
    const QUuid id = orchestratorLinking({}, {crew});
    model->submitOrchestratorInput(id, ">status please");
    ASSERT_TRUE(pumpUntil([&] { return input(beta->record().id) == paste("status please") + "\r"; }));
    // Addressed by name, the shell is reported like a name that doesn't exist. Addressing the team
    // still reaches Beta.
    model->submitOrchestratorInput(id, "@Shell ls");
    model->submitOrchestratorInput(id, "@Crew ls");
    ASSERT_TRUE(pumpUntil([&] { return input(beta->record().id).endsWith(paste("ls") + "\r"); }));
    EXPECT_EQ(log(id), (QStringList{"you: status please", "sent: Sent to Beta", "you: @Shell ls",
                                    "error: No console or team called Shell.", "sent: Sent to nobody", "you: @Crew ls",
                                    "sent: Sent to Beta"}));
    // The shell keeps no recording file, so the absence of a sent prompt is read from its
    // controller.
    EXPECT_FALSE(shell->lastPromptSentAt().has_value());
}

TEST_F(OrchestratorDelivery, PlainTextIsACommandOnlyWhenItReadsAsOne) {
    auto alpha = mount("Alpha", AgentKind::claude);
    const QUuid id = orchestratorLinking({alpha->record().id});
    model->submitOrchestratorInput(id, "pause alpha");
    // The typed line is logged at once, before the command has had any effect.
    EXPECT_EQ(log(id), QStringList{"you: pause alpha"});
    // The command runs once it has been worked out off the main thread.
    ASSERT_TRUE(pumpUntil([&] { return log(id).size() == 2; }, 30s));
    EXPECT_EQ(log(id).last(), "info: Pause Alpha");
    EXPECT_TRUE(alpha->isPaused());
    // Resumed so that the plain text further down can be delivered to it; a paused console would
    // be skipped.
    alpha->unpause();
    model->submitOrchestratorInput(id, "/spawn 2 codex");
    EXPECT_EQ(log(id).last(), "you: /spawn 2 codex");
    // Two lines came from the pause; the typed /spawn makes three and its result four. The wording
    // of that result is not checked.
    ASSERT_TRUE(pumpUntil([&] { return log(id).size() == 4; }, 30s));
    model->submitOrchestratorInput(id, "fix the failing tests");
    ASSERT_TRUE(pumpUntil([&] { return input(alpha->record().id) == paste("fix the failing tests") + "\r"; }));
    // Words that don't read as a command are sent to the linked console, as if they had been
    // marked with >.
    EXPECT_EQ(log(id).mid(4), (QStringList{"you: fix the failing tests", "sent: Sent to Alpha"}));
    // The same words give opposite answers, so the second argument takes part in the decision as
    // well as the text.
    EXPECT_TRUE(model->looksLikeCommand("stop alpha", 0));
    EXPECT_FALSE(model->looksLikeCommand("stop alpha", 5));
}

}  // namespace appmodeltest
