// The fleet hooks on the model alone: the notice about items a newer version wrote, link mode ended where its
// orchestrator is gone or not shown, and the fleet layer emptied when the project closes.

#include "AppModelFixture.h"

#include "Mirvel/AppModel/FleetState.h"

namespace {

bool gone(const QPointer<QObject>& object) {
    // Pumping events by hand does not necessarily carry out a `deleteLater()`, so the deferred
    // deletes are delivered explicitly, for all objects. The `QPointer` turns null once its object
    // is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

Workspace withUnreadable(int teams, int loops) {
    Workspace board = Workspace::create(QStringLiteral("Main"), QStringLiteral("/tmp/p"));
    // The entries are mere placeholders: the notice depends on how many there are, not on what
    // they contain.
    for (int i = 0; i < teams; ++i) board.unreadable[QStringLiteral("teams")].append(JSONValue::string("t"));
    for (int i = 0; i < loops; ++i) board.unreadable[QStringLiteral("loops")].append(JSONValue::string("l"));
    return board;
}

}  // namespace

TEST_F(AppModelTest, OpeningAProjectTellsOfItemsANewerVersionWrote) {
    struct Case {
        const char* name;
        QList<Workspace> boards;
        std::optional<QString> before;
        std::optional<QString> expected;
    };
    const QString one =
        QStringLiteral("1 team, orchestrator or loop from a newer Mirvel could not be read and were left out.");
    const QString three =
        QStringLiteral("3 teams, orchestrators or loops from a newer Mirvel could not be read and were left out.");
    // The count runs over every board and both kinds: 1 team and 1 loop on the first plus 1 loop
    // on the second makes 3. With nothing unreadable the earlier notice stays untouched; otherwise
    // the new text is joined to it with a dot between.
    const Case cases[] = {
        {"none", {withUnreadable(0, 0)}, QStringLiteral("Earlier"), QStringLiteral("Earlier")},
        {"one", {withUnreadable(1, 0)}, std::nullopt, one},
        {"three over two boards", {withUnreadable(1, 1), withUnreadable(0, 1)}, std::nullopt, three},
        {"appended", {withUnreadable(0, 1)}, QStringLiteral("Earlier"), QStringLiteral("Earlier · ") + one},
    };
    for (const Case& c : cases) {
        auto model = makeModel();
        model->project().setWorkspaces(c.boards);
        model->project().setActiveWorkspaceId(c.boards.first().id);
        model->setNotice(c.before);
        // Taken before the call, because opening must replace the token in each case, even where
        // nothing was unreadable.
        const QUuid token = model->fleet().projectToken();
        model->fleetProjectOpened();
        EXPECT_EQ(model->notice(), c.expected) << c.name;
        EXPECT_NE(model->fleet().projectToken(), token) << c.name;
    }
}

TEST_F(AppModelTest, LinkModeEndsWhenItsOrchestratorIsGoneOrNotShown) {
    auto model = makeModel();
    Workspace first = Workspace::create(QStringLiteral("One"), QStringLiteral("/tmp/p"));
    Workspace second = Workspace::create(QStringLiteral("Two"), QStringLiteral("/tmp/p"));
    OrchestratorRecord orchestrator;
    orchestrator.id = QUuid::createUuid();
    orchestrator.name = QStringLiteral("Orchestrator");
    // The record sits on the first board alone, so making the second one active hides the
    // orchestrator without removing it.
    first.orchestrators = {orchestrator};
    model->project().setWorkspaces({first, second});
    model->project().setActiveWorkspaceId(first.id);
    model->fleet().setLinkingOrchestrator(orchestrator.id);

    model->fleetWorkspaceShown();
    EXPECT_EQ(model->fleet().linkingOrchestrator(), orchestrator.id) << "shown: stays";
    // The orchestrator's board is still in the list and still active, so closing a different one
    // must not end link mode.
    model->fleetWorkspaceClosed(second.id);
    EXPECT_EQ(model->fleet().linkingOrchestrator(), orchestrator.id) << "another board closed: stays";
    model->project().setActiveWorkspaceId(second.id);
    model->fleetWorkspaceShown();
    EXPECT_FALSE(model->fleet().linkingOrchestrator().has_value()) << "not shown: ends";

    model->project().setActiveWorkspaceId(first.id);
    // Link mode ended above and has to be switched on again before the closing case can be tested.
    model->fleet().setLinkingOrchestrator(orchestrator.id);
    // Read after switching link mode on, so the difference checked below comes from the closing
    // alone.
    const qint64 revision = model->fleet().revision();
    // The board leaves the list before the model is told it closed, so the orchestrator can no
    // longer be found on any board.
    model->project().setWorkspaces({second});
    model->fleetWorkspaceClosed(first.id);
    EXPECT_FALSE(model->fleet().linkingOrchestrator().has_value()) << "its board closed: ends";
    // Exactly one step: ending link mode counts as a single change.
    EXPECT_EQ(model->fleet().revision(), revision + 1);
}

TEST_F(AppModelTest, ClosingTheProjectEmptiesTheFleetLayerAndTellsTheParts) {
    const auto told = std::make_shared<QStringList>();
    auto model = makeModel({RecordingPart::factory(QStringLiteral("live"), told)});
    // Created with `new` and never deleted here, because `removeFromBoard()` schedules the
    // deletion itself.
    auto* frame = new FakeTeamFrame;
    QPointer<QObject> watched(frame);
    model->fleet().teamFrames().insert(QUuid::createUuid(), ViewHandle<TeamFrameHandle>(frame));
    // Each piece of state is first moved away from its empty value, so the checks after closing
    // cannot pass merely because nothing was ever set.
    model->fleet().setComposerOpen(true);
    model->fleet().setMapOpen(true);
    model->fleet().setLoopsOpen(true);
    model->fleet().setLiveOpen(true);
    model->fleet().setLinkingOrchestrator(QUuid::createUuid());
    model->fleet().setThinking({{QUuid::createUuid(), QUuid::createUuid()}});
    model->fleet().setPendingConfirms({{QUuid::createUuid(), PendingConfirm{}}});
    const QUuid token = model->fleet().projectToken();

    model->fleetProjectClosed();
    FleetState& fleet = model->fleet();
    EXPECT_TRUE(fleet.teamFrames().isEmpty());
    // Emptying the map is not enough: the frame itself must be destroyed. That happens later
    // through `deleteLater()`, so the test waits for it.
    EXPECT_TRUE(pumpUntil([&] { return gone(watched); }));
    EXPECT_FALSE(fleet.composerOpen());
    EXPECT_FALSE(fleet.mapOpen());
    EXPECT_FALSE(fleet.loopsOpen());
    EXPECT_FALSE(fleet.liveOpen());
    // The whole list is compared, so the part must hear of the closing once and of nothing else.
    EXPECT_EQ(*told, QStringList{"live projectClosed"});
    EXPECT_FALSE(fleet.linkingOrchestrator().has_value());
    EXPECT_TRUE(fleet.thinking().isEmpty());
    EXPECT_TRUE(fleet.pendingConfirms().isEmpty());
    EXPECT_NE(fleet.projectToken(), token);
}
