#include "AppModelFixture.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"

#include "support/QtPrinting.h"

namespace {

using Kind = OrchestratorLogLine::Kind;

// A team frame stand-in: its border and the chip handler link mode sets.
class FakeFrame : public QObject, public TeamFrameHandle {
public:
    // Starts at the width of an unlinked team; the model sets 3 while the team is linked in link
    // mode.
    qreal border = 1.5;
    // Empty outside link mode, so testing it as a bool shows whether a handler is installed.
    std::function<void()> chip;
    void configure(const QColor&, const QString&) override {}
    void setHeader(const QString&) override {}
    QString header() const override { return {}; }
    QRectF boardFrame() const override { return {}; }
    void setBoardFrame(const QRectF&) override {}
    bool isOnBoard() const override { return true; }
    void removeFromBoard() override {}
    void setOnDrag(std::function<void(QPointF)>) override {}
    void setOnDragEnded(std::function<void()>) override {}
    void setOnMenu(std::function<void(TeamMenuAction)>) override {}
    void setOnChipClick(std::function<void()> callback) override { chip = std::move(callback); }
    void setBorderWidth(qreal width) override { border = width; }
};

// An orchestrator card stand-in that remembers its frame.
class FakeOrchestratorCard : public QObject, public OrchestratorCardHandle {
public:
    QRectF frame;
    // A test clears this to act as a board that has lost the card.
    bool onBoard = true;
    // Keeps the model's callback; calling it plays the end of a drag.
    std::function<void(const QRectF&)> moved;
    QRectF boardFrame() const override { return frame; }
    void setBoardFrame(const QRectF& rect) override { frame = rect; }
    bool isOnBoard() const override { return onBoard; }
    // The deletion is deferred, so the object lives on until its DeferredDelete event is
    // delivered, which the tests do by hand.
    void removeFromBoard() override { deleteLater(); }
    void setOnMoved(std::function<void(const QRectF&)> callback) override { moved = std::move(callback); }
};

QStringList names(const Workspace& workspace) {
    QStringList list;
    for (const OrchestratorRecord& record : workspace.orchestrators) list.append(record.name);
    return list;
}

// A missing record gives an empty list, the same as a record with an empty log.
QStringList logOf(const OrchestratorRecord* record) {
    QStringList lines;
    if (!record) return lines;
    for (const OrchestratorLogLine& line : record->log) lines.append(rawValue(line.kind) + ": " + line.text);
    return lines;
}

}  // namespace

namespace appmodeltest {

// The model with one shown workspace (and another behind it) and a board stand-in; consoles are mounted by
// hand: records in the workspace, slots with controllers that never start.
class AppModelOrchestrators : public AppModelTest {
protected:
    std::unique_ptr<AppModel> model;
    FakeBoard board;
    testsupport::FakeAgentFolder world;
    QUuid shown, hidden;

    // Both workspaces have the same project path and differ by id, so changes meant for the shown
    // one could reach the other if the id were ignored.
    void SetUp() override {
        AppModelTest::SetUp();
        ASSERT_TRUE(world.isValid());
        model = makeModel();
        model->setBoard(&board);
        Workspace first = Workspace::create("Main", temp.filePath("project"));
        Workspace second = Workspace::create("Other", temp.filePath("project"));
        shown = first.id;
        hidden = second.id;
        model->project().setWorkspaces({first, second});
        model->project().setActiveWorkspaceId(shown);
    }

    // Returns a copy, so it has to be called again after a change. It follows the id stored in
    // shown, even while a test has made another workspace active.
    Workspace active() const { return *model->workspace(shown); }

    // A console record on `workspace` with a slot; no process.
    QUuid mount(const QString& name, AgentKind agent, std::optional<QUuid> team = {}, FakeCard* card = nullptr,
                const QUuid& workspace = {}) {
        // A null id stands for the shown workspace.
        const QUuid target = workspace.isNull() ? shown : workspace;
        ConsoleRecord record = world.record(agent);
        record.name = name;
        record.teamId = team;
        // The record goes into a copy of the list, which is then set back, so the model sees the
        // console's name and team before its slot exists.
        QList<Workspace> all = model->workspaces();
        for (Workspace& w : all)
            if (w.id == target) w.consoles.append(record);
        model->project().setWorkspaces(all);
        auto controller = std::make_shared<ConsoleController>(record, world.environment(), model->spawner(),
                                                              std::make_shared<testsupport::RecordingOutput>(),
                                                              model->matcher(), model->consoleSlots().retiring());
        // Without a card the handle is empty. A given card is not owned here and has to outlive
        // its use by the slot.
        model->consoleSlots()[record.id] = ConsoleSlot{
            controller, card ? ViewHandle<ConsoleCardHandle>(card) : ViewHandle<ConsoleCardHandle>(), {}, target};
        return record.id;
    }
};

TEST_F(AppModelOrchestrators, NewOrchestratorsAreNamedByCountAndPlacedInFreeSpace) {
    // The revision is compared as a difference, since the setup may already have raised it.
    const qint64 before = model->fleet().revision();
    const auto first = model->addOrchestrator();
    ASSERT_TRUE(first);
    EXPECT_EQ(model->fleet().revision(), before + 1);
    const OrchestratorRecord* record = model->orchestrator(*first);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name, "Orchestrator");
    EXPECT_EQ(record->frame.rect().size(), QSizeF(340, 460));
    EXPECT_TRUE(record->log.isEmpty());
    EXPECT_TRUE(record->linkedConsoleIds.isEmpty() && record->linkedTeamIds.isEmpty());
    // The board is asked once to bring the new card into view, with the frame stored in the
    // record.
    ASSERT_EQ(board.revealed.size(), 1);
    EXPECT_EQ(board.revealed.first(), record->frame.rect());

    const auto second = model->addOrchestrator();
    const auto third = model->addOrchestrator();
    ASSERT_TRUE(second && third);
    EXPECT_EQ(names(active()), (QStringList{"Orchestrator", "Orchestrator 2", "Orchestrator 3"}));
    // Each one clear of the others.
    const QList<OrchestratorRecord> all = active().orchestrators;
    // Starting j after i compares each pair once and never a card with itself.
    for (int i = 0; i < all.size(); ++i)
        for (int j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i].frame.rect().intersects(all[j].frame.rect())) << i << " and " << j;

    // No test against names in use: the count decides.
    model->removeOrchestrator(*second);
    // Two orchestrators are left after the removal, so the next takes number 3, although that name
    // is still in use.
    ASSERT_TRUE(model->addOrchestrator());
    EXPECT_EQ(names(active()), (QStringList{"Orchestrator", "Orchestrator 3", "Orchestrator 3"}));
    // The workspace in the background gets none of them.
    EXPECT_TRUE(model->workspace(hidden)->orchestrators.isEmpty());
}

TEST_F(AppModelOrchestrators, AddingWithoutAShownWorkspaceChangesNothing) {
    // There are two ways to have no shown workspace: no active id, as here, and an active id that
    // matches no workspace, as further down.
    model->project().setActiveWorkspaceId(std::nullopt);
    const QList<Workspace> before = model->workspaces();
    const qint64 revision = model->fleet().revision();
    EXPECT_EQ(model->addOrchestrator(), std::nullopt);
    model->project().setActiveWorkspaceId(QUuid::createUuid());
    EXPECT_EQ(model->addOrchestrator(), std::nullopt);
    EXPECT_EQ(model->workspaces(), before);
    EXPECT_EQ(model->fleet().revision(), revision);
    EXPECT_TRUE(board.revealed.isEmpty());
}

TEST_F(AppModelOrchestrators, ANewCardLandsInTheVisiblePartOfTheBoardBesideWhatIsThere) {
    board.visible = QRectF(1000, 2000, 1600, 1000);
    QList<Workspace> all = model->workspaces();
    ConsoleRecord console = world.record(AgentKind::claude);
    // The console covers x 1600 to 2240 and y 2200 to 2620, in the middle of the visible part, so
    // a card put simply at the centre would hit it.
    console.frame = BoardRect::fromRect(QRectF(1600, 2200, 640, 420));
    all[0].consoles.append(console);
    model->project().setWorkspaces(all);
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    // The area used below is the visible rectangle less the covered edges: 1000 + 68 and 2000 +
    // 100 for its corner, 1600 − 68 = 1532 and 1000 − 100 − 56 = 844 for its size. Only the card's
    // corner has to lie in it.
    const QRectF frame = model->orchestrator(*id)->frame.rect();
    EXPECT_FALSE(frame.intersects(console.frame.rect()));
    // Below the top bar and right of the rail: the usable part at zoom 1.
    EXPECT_TRUE(QRectF(1068, 2100, 1532, 844).contains(frame.topLeft())) << frame.x() << "," << frame.y();

    // At the world's edge the card is pulled inside.
    board.visible = QRectF(19900, 19900, 1600, 1000);
    const auto edge = model->addOrchestrator();
    ASSERT_TRUE(edge);
    // The whole frame has to be inside the bounds here, not just its corner.
    EXPECT_TRUE(BoardBounds::rect().contains(model->orchestrator(*edge)->frame.rect()));
}

TEST_F(AppModelOrchestrators, TheLogKeepsTheLastFiftyLinesAndRaisesTheRevision) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    const qint64 before = model->fleet().revision();
    for (int i = 1; i <= 52; ++i) model->appendOrchestratorLog(*id, Kind::info, QString::number(i));
    EXPECT_EQ(model->fleet().revision(), before + 52);
    const OrchestratorRecord* record = model->orchestrator(*id);
    ASSERT_EQ(record->log.size(), 50);
    EXPECT_EQ(record->log.first().text, "3");
    EXPECT_EQ(record->log.last().text, "52");

    const QList<Workspace> unchanged = model->workspaces();
    model->appendOrchestratorLog(QUuid::createUuid(), Kind::error, "lost");
    model->moveOrchestrator(QUuid::createUuid(), QRectF(0, 0, 10, 10));
    model->removeOrchestrator(QUuid::createUuid());
    // The last of four calls with an id no orchestrator has. None may alter a workspace or raise
    // the revision.
    model->toggleOrchestratorLink(QUuid::createUuid(), std::nullopt, QUuid::createUuid());
    EXPECT_EQ(model->workspaces(), unchanged);
    EXPECT_EQ(model->fleet().revision(), before + 52);
}

TEST_F(AppModelOrchestrators, MovingACardSavesItsFrameWithoutARevision) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    QList<Workspace> all = model->workspaces();
    // A key the program doesn't know, as a saved file could contain. Moving has to change the
    // rectangle inside the stored frame; replacing the whole frame would lose this entry.
    all[0].orchestrators[0].frame.extra.insert("future", JSONValue::string(QStringLiteral("kept")));
    model->project().setWorkspaces(all);
    const qint64 before = model->fleet().revision();
    model->moveOrchestrator(*id, QRectF(-300, 120, 340, 460));
    // Moving is saved without being counted, unlike adding, logging and linking.
    EXPECT_EQ(model->fleet().revision(), before);
    const BoardRect frame = model->orchestrator(*id)->frame;
    EXPECT_EQ(frame.rect(), QRectF(-300, 120, 340, 460));
    EXPECT_EQ(frame.extra.value("future"), JSONValue::string(QStringLiteral("kept")));

    // The saver writes it a short while later.
    ASSERT_TRUE(pumpUntil(
        [&] {
            // Reads the saved project anew on each try until the frame matches. An empty list is
            // tested for first, as an earlier save may hold no orchestrator yet.
            for (const Workspace& saved : store->load(temp.filePath("project")).workspaces)
                if (saved.id == shown && !saved.orchestrators.isEmpty()) return saved.orchestrators[0].frame == frame;
            return false;
        },
        5s));
}

TEST_F(AppModelOrchestrators, CardsFollowTheShownWorkspace) {
    // QPointer turns null when its card is deleted, which lets the test observe the deletion.
    std::map<QUuid, QPointer<FakeOrchestratorCard>> made;
    // Keeps the newest card for an id, so a card made again replaces the entry of the old one.
    model->setOrchestratorCardFactory([&](const QUuid& id) {
        auto* card = new FakeOrchestratorCard();
        made[id] = card;
        return ViewHandle<OrchestratorCardHandle>(card);
    });
    const auto a = model->addOrchestrator();
    const auto b = model->addOrchestrator();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(model->fleet().orchestratorCards().size(), 2);
    // The factory gives the card no frame, so this one was set by the model from the record.
    EXPECT_EQ(made[*a]->frame, model->orchestrator(*a)->frame.rect());

    // The card's move reaches the record.
    made[*a]->moved(QRectF(40, 60, 340, 460));
    EXPECT_EQ(model->orchestrator(*a)->frame.rect(), QRectF(40, 60, 340, 460));

    model->removeOrchestrator(*b);
    EXPECT_EQ(model->fleet().orchestratorCards().keys(), QList<QUuid>{*a});
    // Removing the card only schedules its deletion; delivering the event here carries it out
    // without running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made[*b].isNull());

    // Another workspace shown: its cards (none), then back.
    model->project().setActiveWorkspaceId(hidden);
    // The test changes the active id directly and then asks for the cards to be brought in line.
    model->syncOrchestratorCards();
    EXPECT_TRUE(model->fleet().orchestratorCards().isEmpty());
    model->project().setActiveWorkspaceId(shown);
    model->syncOrchestratorCards();
    EXPECT_EQ(model->fleet().orchestratorCards().keys(), QList<QUuid>{*a});

    // A card the board lost is made again; one that stays is kept.
    FakeOrchestratorCard* kept = made[*a];
    // A second sync with nothing changed must keep the same object, not build an equal one.
    model->syncOrchestratorCards();
    EXPECT_EQ(made[*a], kept);
    kept->onBoard = false;
    model->syncOrchestratorCards();
    // No deferred deletion has run since kept left the board, so its memory is still in use and
    // the new card can't have the same address.
    EXPECT_NE(made[*a].data(), kept);
    EXPECT_EQ(made[*a]->frame, model->orchestrator(*a)->frame.rect());
    // The stand-ins belong to no board that would delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Entries whose card is already gone are null, and deleting null does nothing.
    for (auto& [id, card] : made) delete card.data();
}

TEST_F(AppModelOrchestrators, LinkModeTogglesConsolesByCardAndTeamsByChip) {
    FakeCard alphaCard, betaCard, shellCard, crewCard;
    // An id alone is enough: the workspace has no record of this team, just a console that carries
    // its id and a frame stored under it.
    const QUuid crew = QUuid::createUuid();
    const QUuid alpha = mount("Alpha", AgentKind::claude, {}, &alphaCard);
    const QUuid beta = mount("Beta", AgentKind::codex, {}, &betaCard);
    mount("Shell", AgentKind::zsh, {}, &shellCard);
    mount("Crewman", AgentKind::claude, crew, &crewCard);
    FakeFrame frame;
    // Has to be in place before link mode begins, because that is when the chip handler is
    // installed.
    model->fleet().teamFrames().insert(crew, ViewHandle<TeamFrameHandle>(&frame));
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);

    model->beginLinking(*id);
    EXPECT_EQ(model->fleet().linkingOrchestrator(), *id);
    ASSERT_TRUE(board.intercept);
    ASSERT_TRUE(frame.chip);

    const qint64 before = model->fleet().revision();
    // True means the click was taken by link mode. What the click did shows in the record and in
    // the card's outline.
    EXPECT_TRUE(board.intercept(&alphaCard));
    EXPECT_TRUE(board.intercept(&betaCard));
    EXPECT_EQ(model->orchestrator(*id)->linkedConsoleIds, (QList<QUuid>{alpha, beta}));
    EXPECT_TRUE(alphaCard.linked && betaCard.linked);
    EXPECT_FALSE(crewCard.linked);
    // Two toggles raise the revision by two.
    EXPECT_EQ(model->fleet().revision(), before + 2);

    // Unlinking takes it from where it stands; linking again appends it.
    EXPECT_TRUE(board.intercept(&alphaCard));
    EXPECT_EQ(model->orchestrator(*id)->linkedConsoleIds, (QList<QUuid>{beta}));
    EXPECT_FALSE(alphaCard.linked);
    EXPECT_TRUE(board.intercept(&alphaCard));
    EXPECT_EQ(model->orchestrator(*id)->linkedConsoleIds, (QList<QUuid>{beta, alpha}));

    // A Terminal is refused with a line, and the click is still taken.
    EXPECT_TRUE(board.intercept(&shellCard));
    EXPECT_EQ(model->orchestrator(*id)->linkedConsoleIds, (QList<QUuid>{beta, alpha}));
    EXPECT_EQ(logOf(model->orchestrator(*id)),
              QStringList{"error: Terminals can't be linked: text sent to a shell runs as a command."});
    EXPECT_FALSE(shellCard.linked);

    // A card that is no console's is not taken.
    FakeCard stranger;
    // Link mode leaves this click to the board, because no slot has this card.
    EXPECT_FALSE(board.intercept(&stranger));

    // The team's chip: its border and its console's outline.
    frame.chip();
    EXPECT_EQ(model->orchestrator(*id)->linkedTeamIds, QList<QUuid>{crew});
    EXPECT_EQ(frame.border, 3);
    // The console is outlined through its team although its own id was not linked.
    EXPECT_TRUE(crewCard.linked);
    frame.chip();
    EXPECT_EQ(frame.border, 1.5);
    EXPECT_FALSE(crewCard.linked);
    // A third click leaves the team linked, so that leaving link mode has a thick border and an
    // outline to reset.
    frame.chip();

    // Done: handlers gone, every highlight off; the links stay.
    model->endLinking();
    EXPECT_EQ(model->fleet().linkingOrchestrator(), std::nullopt);
    EXPECT_FALSE(board.intercept);
    EXPECT_FALSE(frame.chip);
    EXPECT_FALSE(alphaCard.linked || betaCard.linked || crewCard.linked);
    // The border goes back even though the team is still linked: the highlight belongs to link
    // mode, the links to the record.
    EXPECT_EQ(frame.border, 1.5);
    EXPECT_EQ(model->orchestrator(*id)->linkedConsoleIds, (QList<QUuid>{beta, alpha}));
}

TEST_F(AppModelOrchestrators, RemovingTheLinkingOrchestratorEndsLinkModeAndForgetsItsCommandState) {
    FakeCard alphaCard;
    mount("Alpha", AgentKind::claude, {}, &alphaCard);
    const auto id = model->addOrchestrator();
    const auto other = model->addOrchestrator();
    ASSERT_TRUE(id && other);
    model->beginLinking(*id);
    ASSERT_TRUE(board.intercept(&alphaCard));
    ASSERT_TRUE(alphaCard.linked);
    // Both orchestrators get an entry, so the test can tell removing one from clearing the whole
    // map.
    model->fleet().setThinking({{*id, QUuid::createUuid()}, {*other, QUuid::createUuid()}});
    model->fleet().setPendingConfirms({{*id, PendingConfirm{}}});

    model->removeOrchestrator(*id);
    EXPECT_EQ(model->fleet().linkingOrchestrator(), std::nullopt);
    EXPECT_FALSE(board.intercept);
    EXPECT_FALSE(alphaCard.linked);
    // Just the removed orchestrator's entry is gone; the other's command goes on.
    EXPECT_EQ(model->fleet().thinking().keys(), QList<QUuid>{*other});
    EXPECT_TRUE(model->fleet().pendingConfirms().isEmpty());
    // The remaining orchestrator keeps its number and is not renamed.
    EXPECT_EQ(names(active()), QStringList{"Orchestrator 2"});
}

TEST_F(AppModelOrchestrators, LinkingAConsoleWithoutASlotChangesNothing) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    const qint64 before = model->fleet().revision();
    // An id without a slot is dropped without a log line, unlike a Terminal, whose refusal is
    // explained in the log.
    model->toggleOrchestratorLink(*id, QUuid::createUuid(), std::nullopt);
    EXPECT_TRUE(model->orchestrator(*id)->linkedConsoleIds.isEmpty());
    EXPECT_TRUE(model->orchestrator(*id)->log.isEmpty());
    EXPECT_EQ(model->fleet().revision(), before);
    // A team id is taken as it is.
    const QUuid team = QUuid::createUuid();
    model->toggleOrchestratorLink(*id, std::nullopt, team);
    EXPECT_EQ(model->orchestrator(*id)->linkedTeamIds, QList<QUuid>{team});
}

}  // namespace appmodeltest
