// How a command typed into an orchestrator is read, in the whole application: a preset whose name has a hyphen
// or a comma is deployed by that name, and a count with a minus sign is no count for the offline reading.

#include "support/AgentCommandFixture.h"

#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Store/PresetStore.h"
#include "Mirvel/AppModel/TeamsModel.h"

using namespace agentcommands;

namespace {

class OrchestratorCommandWords : public AgentCommandTest {
protected:
    QStringList teamNames() const {
        QStringList names;
        for (const TeamRecord& team : model().workspaces().first().teams) names << team.name;
        return names;
    }
    void command(const QUuid& orchestrator, const QString& text) {
        model().submitOrchestratorInput(orchestrator, text);
        EXPECT_TRUE(pumpUntil([&] { return model().orchestratorCommands().runsOut() == 0; }, 30s))
            << text.toStdString();
    }
};

}  // namespace

TEST_F(OrchestratorCommandWords, APresetNamedWithAHyphenOrACommaIsDeployedByItsName) {
    ASSERT_NO_FATAL_FAILURE(launch());
    PresetStore presets(model().store()->root());
    for (const char* name : {"Full-Stack Team", "Web, Mobile"}) {
        PresetRecord preset;
        preset.id = QUuid::createUuid();
        preset.name = QString::fromUtf8(name);
        preset.teams = {PresetTeam{QString::fromUtf8(name) + " crew", TeamRole::general, {TeamSeat{AgentKind::codex, {}}}}};
        ASSERT_EQ(presets.save(preset), std::nullopt) << name;
    }
    const QUuid id = orchestratorLinking({});
    command(id, "/deploy preset Full-Stack Team");
    EXPECT_TRUE(teamNames().contains("Full-Stack Team crew")) << log(id).join('\n').toStdString();
    command(id, "/deploy preset web, mobile!");
    EXPECT_TRUE(teamNames().contains("Web, Mobile crew")) << log(id).join('\n').toStdString();
    EXPECT_EQ(brainCalls(), 0) << "both read offline";
}

TEST_F(OrchestratorCommandWords, ACountWithAMinusSignStartsNothing) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid id = orchestratorLinking({});
    // The offline reading takes no count from it and leaves it to the assistant, which finds nothing to do here.
    answer(R"({"kind":"actions","actions":[]})");
    command(id, "/spawn -5 claudes");
    EXPECT_EQ(brainCalls(), 1);
    EXPECT_EQ(log(id), (QStringList{"you: /spawn -5 claudes", "info: Nothing to do"}));
    EXPECT_TRUE(consolesOf(AgentKind::claude).isEmpty());
}
