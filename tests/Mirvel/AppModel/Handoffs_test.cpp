// Hand-offs on an open project alone: requests that can't be served end without a trace, a brief whose target
// stopped goes to the clipboard with the log line that says so, and a brief for a project closed meanwhile is
// dropped.

#include "SatelliteFixture.h"

#include "Mirvel/AppModel/Handoffs.h"

namespace {

class HandoffsTest : public SatelliteTest {
protected:
    QStringList logged;
    int spawns = 0;

    std::unique_ptr<Handoffs> handoffs(bool practice) {
        Handoffs::Calls calls;
        calls.practice = practice;
        calls.fleetMembers = [] { return QList<FleetMember>(); };
        calls.spawnConsole = [this](AgentKind, const QUuid&, const std::optional<QRectF>&,
                                    const ClaudeAccountSelection&) -> std::optional<QUuid> {
            ++spawns;
            return std::nullopt;
        };
        calls.agentRunner = [] { return AgentRunner(); };
        calls.claudeProjectsDirectory = [this] { return temp.filePath("claude-projects"); };
        calls.appendOrchestratorLog = [this](const QUuid&, OrchestratorLogLine::Kind, const QString& text) {
            logged << text;
        };
        return std::make_unique<Handoffs>(project, slots, fleet, std::move(calls));
    }
};

}  // namespace

TEST_F(HandoffsTest, ARequestThatCannotBeServedEndsWithoutATrace) {
    open({Workspace::create(QStringLiteral("Main"), projectPath)});
    const QUuid board = project.workspaces().first().id;
    const ConsoleRecord claude = addConsole(board, AgentKind::claude, QRectF(0, 0, 640, 420));
    const ConsoleRecord shell = addConsole(board, AgentKind::zsh, QRectF(700, 0, 640, 420));
    const QUuid orchestrator = QUuid::createUuid();
    struct Case {
        const char* name;
        bool practice;
        QUuid source;
        ResolvedHandoffDestination destination;
    };
    const Case cases[] = {
        {"practice board", true, claude.id, ResolvedHandoffDestination::newConsole(AgentKind::codex)},
        {"unknown source", false, QUuid::createUuid(), ResolvedHandoffDestination::newConsole(AgentKind::codex)},
        {"shell source", false, shell.id, ResolvedHandoffDestination::newConsole(AgentKind::codex)},
        {"shell target", false, claude.id, ResolvedHandoffDestination::console(shell.id)},
        {"new shell", false, claude.id, ResolvedHandoffDestination::newConsole(AgentKind::zsh)},
        {"unknown target", false, claude.id, ResolvedHandoffDestination::console(QUuid::createUuid())},
    };
    for (const Case& c : cases) {
        auto model = handoffs(c.practice);
        model->startHandoff(c.source, c.destination, ClaudeAccountSelection::defaultAccount(), orchestrator);
        EXPECT_EQ(model->jobsOut(), 0u) << c.name;
        EXPECT_EQ(spawns, 0) << c.name;
        EXPECT_TRUE(logged.isEmpty()) << c.name;
        for (const auto& card : cards) EXPECT_TRUE(card->notices.isEmpty()) << c.name;
    }
    EXPECT_EQ(handoffs(false)->handoffEligibility(claude.id), std::nullopt) << "no member of the fleet";
}

TEST_F(HandoffsTest, ABriefWhoseTargetStoppedGoesToTheClipboardAndTheLog) {
    open({Workspace::create(QStringLiteral("Main"), projectPath)});
    const ConsoleRecord source =
        addConsole(project.workspaces().first().id, AgentKind::claude, QRectF(0, 0, 640, 420));
    auto model = handoffs(false);
    Handoffs::Job job;
    job.source = source;
    job.projectPath = projectPath;
    job.target = QUuid::createUuid();
    job.projectToken = fleet.projectToken();
    job.orchestrator = QUuid::createUuid();

    model->deliverBrief(job, QStringLiteral("the brief"), true);
    EXPECT_EQ(logged, QStringList{"The target of the brief from " + source.name +
                                  " has stopped — the brief is on your clipboard"});

    // Another project opened meanwhile: the brief is dropped.
    fleet.renewProjectToken();
    model->deliverBrief(job, QStringLiteral("the brief"), true);
    EXPECT_EQ(logged.size(), 1);
}
