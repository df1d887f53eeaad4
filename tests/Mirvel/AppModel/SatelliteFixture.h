#pragma once

// What the model's satellites take, without the model: an open project over a temporary store, its console slots
// and the fleet state; no relay, spawner or hook helper. Consoles are mounted as controllers that never start,
// with cards that record what they are told.

#include "AppModelFixture.h"

#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/OpenProject.h"

namespace appmodeltest {

class SatelliteTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    std::shared_ptr<WorkspaceStore> store = std::make_shared<WorkspaceStore>(temp.filePath("data"));
    OpenProject project{store};
    ConsoleSlots slots{project};
    FleetState fleet;
    std::vector<std::unique_ptr<FakeCard>> cards;
    const QString projectPath = QStringLiteral("/tmp/p");

    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // `boards` open as the project at /tmp/p, the first shown.
    void open(const QList<Workspace>& boards) {
        project.setProjectPath(projectPath);
        project.setWorkspaces(boards);
        project.setActiveWorkspaceId(boards.first().id);
    }

    // A console of `agent` stored on `workspaceId` and mounted with a card at `frame`.
    // The board by value: callers may name one in the project's list, which storing the console replaces.
    ConsoleRecord addConsole(QUuid workspaceId, AgentKind agent, const QRectF& frame,
                             const std::optional<QUuid>& team = std::nullopt) {
        ConsoleRecord record;
        record.id = QUuid::createUuid();
        record.agent = agent;
        record.name = QStringLiteral("Console %1").arg(slots.size() + 1);
        record.frame = BoardRect::fromRect(frame);
        record.cwd = projectPath;
        record.teamId = team;
        project.editWorkspace(workspaceId, [&](Workspace& board) { board.consoles.append(record); });
        auto card = std::make_unique<FakeCard>();
        card->frame = frame;
        auto controller = std::make_shared<ConsoleController>(record, ConsoleEnvironment{}, nullptr,
                                                              std::make_shared<testsupport::RecordingOutput>(),
                                                              std::make_shared<RolloutMatcher>(), slots.retiring());
        slots[record.id] = ConsoleSlot{controller, ViewHandle<ConsoleCardHandle>(card.get()), {}, workspaceId};
        cards.push_back(std::move(card));
        return record;
    }
};

}  // namespace appmodeltest
