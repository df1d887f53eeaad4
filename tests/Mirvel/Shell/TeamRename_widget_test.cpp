// Renaming a team in the whole application: the frame on the board shows the new name at once, while its
// consoles' states stay as they were.

#include "support/LiveConsoleFixture.h"

#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/AppModel/TeamsModel.h"

using namespace liveconsoles;

TEST_F(LiveConsoleTest, ARenamedTeamsFrameShowsItsNewNameAtOnce) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::optional<QUuid> team = model().teams().launchTeam(QStringLiteral("Crew"), TeamRole::general,
                                                                 {TeamSeat{AgentKind::claude, {}}}, std::nullopt);
    ASSERT_TRUE(team);
    TeamFrameHandle* frame = model().fleet().teamFrames().value(*team).get();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return frame->header().startsWith(QStringLiteral("Crew"), Qt::CaseInsensitive); }))
        << frame->header().toStdString();

    model().setTextAsker([](const QString&, const std::optional<QString>&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("Servers"));
    });
    model().teams().performTeamMenu(*team, TeamMenuAction::rename);
    // At once: no state change of a member has to come first.
    EXPECT_TRUE(frame->header().startsWith(QStringLiteral("Servers"), Qt::CaseInsensitive))
        << frame->header().toStdString();
    EXPECT_FALSE(frame->header().contains(QStringLiteral("Crew"), Qt::CaseInsensitive)) << frame->header().toStdString();
}
