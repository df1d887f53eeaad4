/*
 * Tests the orchestrator card against a real model and an offscreen board. The model creates cards
 * through a factory set up here, and the tests then change the model or the fleet state and read
 * the result from the card's labels, rows and buttons, or work the card with keys and the mouse
 * and read the model. Many state changes reach the card when the fleet's revision is raised, so
 * tests that alter records or consoles directly raise it themselves. Consoles run fake agents, and
 * one test reloads the saved project into a second model.
 */
#include "Mirvel/Orchestrator/OrchestratorCardView.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardHostedWidget.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Board/BoardViewControl.h"
#include "Mirvel/Orchestrator/OrchestratorCardBody.h"
#include "Mirvel/Orchestrator/OrchestratorRing.h"
#include "Mirvel/Widgets/ChromeLook.h"

#include "support/FakeAgentFolder.h"
#include "support/RecordingOutput.h"
#include "support/Wait.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;
using namespace std::chrono_literals;
using testsupport::pumpUntil;

namespace {

// Builds an event with just a name, which is enough for the status changes the tests need.
HookEvent hook(const char* name) {
    HookEvent event;
    event.name = QString::fromUtf8(name);
    return event;
}

// The real model and board offscreen, with the card factory the shell installs, one shown workspace and consoles
// running a fake agent that sleeps.
class OrchestratorCardTest : public ::testing::Test {
protected:
    // Members are destroyed from the last to the first. The view with the cards on its canvas goes
    // before the model they were built on, then the theme, and the folder with the files last.
    QTemporaryDir temp;
    testsupport::FakeAgentFolder world;
    std::unique_ptr<ThemeStore> theme;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BoardScrollView> view;
    QUuid workspaceId;

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(world.isValid());
        // The agents sleep longer than a test should take, so a console stays running until it is
        // stopped. With exec the sleep takes the place of the shell, and signals reach it
        // directly.
        world.writeAgent("claude", "exec sleep 30\n");
        world.writeAgent("codex", "exec sleep 30\n");
        theme =
            std::make_unique<ThemeStore>(UserDefaults::open(temp.filePath("preferences.json")), [] { return true; });
        AppModelSetup setup;
        // Home and data both lie in the temporary folder, so a test neither reads nor changes the
        // settings of the user running it.
        setup.environment = Environment{{"HOME", temp.filePath("home")}, {"PATH", "/usr/bin:/bin"}};
        setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
        setup.theme = theme.get();
        model = std::make_unique<AppModel>(std::make_shared<WorkspaceStore>(temp.filePath("data")), setup);
        view = std::make_unique<BoardScrollView>(*theme);
        view->resize(1200, 900);
        view->show();
        // Many checks ask whether a widget is visible, which is true just when its window is shown
        // too.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The board and the card factory are in place before any orchestrator is added, since
        // adding one is expected to produce its card.
        model->setBoard(new BoardViewControl(view.get()));
        BoardScrollView* board = view.get();
        AppModel* owner = model.get();
        // Adding the card to the canvas hands it to the scene, which owns its items. The captured
        // pointers stay valid because the model and the view are members of the fixture.
        model->setOrchestratorCardFactory([owner, board](const QUuid& id) {
            auto* card = new OrchestratorCardView(*owner, id);
            board->canvas()->addItem(card);
            return ViewHandle<OrchestratorCardHandle>(card);
        });
        Workspace workspace = Workspace::create("Main", temp.filePath("project"));
        workspaceId = workspace.id;
        model->project().setWorkspaces({workspace});
        // Cards belong to the shown workspace, so one has to be active before the tests add an
        // orchestrator.
        model->project().setActiveWorkspaceId(workspaceId);
    }

    void TearDown() override {
        // There is no model when the set-up stopped early or when a test has already destroyed it.
        if (!model) return;
        // Ends the sleeping agents, so no child process outlives its test.
        for (auto& [id, slot] : model->consoleSlots())
            if (slot.controller) slot.controller->stop();
        // Writes a pending save now, while the temporary folder still exists.
        model->project().saver().flush();
    }

    // Gives null for an unknown id, as the missing entry is an empty handle and a dynamic_cast of
    // null is null.
    OrchestratorCardView* card(const QUuid& id) {
        return dynamic_cast<OrchestratorCardView*>(model->fleet().orchestratorCards().value(id).get());
    }

    // A running console on the shown workspace.
    std::shared_ptr<ConsoleController> console(const QString& name, AgentKind agent, std::optional<QUuid> team = {}) {
        // Puts the console together by hand: a record in the workspace, a controller and a slot.
        // All three share the record's id, by which links and member rows find the console.
        ConsoleRecord record = world.record(agent);
        record.name = name;
        record.teamId = team;
        // The workspaces are copied, extended and set again as a whole, so the model sees the new
        // record through its usual way in.
        QList<Workspace> all = model->workspaces();
        all[0].consoles.append(record);
        model->project().setWorkspaces(all);
        auto controller = std::make_shared<ConsoleController>(record, world.environment(), model->spawner(),
                                                              std::make_shared<testsupport::RecordingOutput>(),
                                                              model->matcher(), model->consoleSlots().retiring());
        // The record was placed directly, so the slot is filled in here. Without it TearDown would
        // not find the controller to stop it.
        model->consoleSlots()[record.id] = ConsoleSlot{controller, {}, {}, workspaceId};
        controller->start(ConsoleController::StartMode::fresh);
        // Callers get a console that already runs, so they can apply events or pause it right
        // away.
        EXPECT_TRUE(pumpUntil([&] { return controller->isRunning(); }));
        return controller;
    }

    // The body can hold labels that are hidden at the moment. Leaving those out gives the lines a
    // user would see.
    QStringList shownLog(OrchestratorCardBody* body) {
        QStringList lines;
        for (QLabel* label : body->logLabels())
            if (label->isVisible()) lines.append(label->text());
        return lines;
    }
};

TEST_F(OrchestratorCardTest, ANewCardShowsItsNameNothingLinkedAndAnEmptyRing) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    OrchestratorCardView* view = card(*id);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->scene(), this->view->canvas());
    EXPECT_EQ(view->objectName(), "orchestrator-card");
    EXPECT_EQ(view->boardFrame(), model->orchestrator(*id)->frame.rect());
    EXPECT_EQ(view->boardFrame().size(), QSizeF(340, 460));
    // The strip takes the top 26 of the card and the hosted body the rest: 26 + 434 = 460, the
    // full height.
    EXPECT_EQ(view->strip()->boundingRect(), QRectF(0, 0, 340, 26));
    EXPECT_EQ(view->host()->geometry(), QRectF(0, 26, 340, 434));
    const ChromeLook look = ChromeLook::current();
    EXPECT_EQ(view->borderColour(), ChromeLook::color(look.palette.accent, 0.6));
    EXPECT_EQ(view->strip()->gripColour(), ChromeLook::color(look.palette.hairline));

    OrchestratorCardBody* body = view->body();
    EXPECT_EQ(body->title()->text(), "Orchestrator");
    EXPECT_EQ(body->subtitle()->text(), "0/0 working");
    // With no members there is nothing to divide by, and the share has to be plain zero.
    EXPECT_EQ(body->ring()->share(), 0);
    EXPECT_TRUE(body->emptyMembers()->isVisible());
    EXPECT_EQ(body->emptyMembers()->text(), "Nothing linked yet — link consoles or a team, or ask me to spawn some.");
    EXPECT_FALSE(body->memberList()->isVisible());
    EXPECT_FALSE(body->hint()->isVisible());
    EXPECT_FALSE(body->thinkingRow()->isVisible());
    EXPECT_FALSE(body->confirmBox()->isVisible());
    EXPECT_TRUE(shownLog(body).isEmpty());
    EXPECT_EQ(body->linkButton()->objectName(), "orchestrator-link");
    EXPECT_EQ(body->linkButton()->text(), "Link consoles");
    EXPECT_EQ(body->removeButton()->objectName(), "orchestrator-remove");
    EXPECT_EQ(body->removeButton()->toolTip(), "Remove this orchestrator (consoles keep running)");
    EXPECT_EQ(body->input()->objectName(), "orchestrator-input");
    EXPECT_EQ(body->input()->placeholderText(), "Message all · @ for one · or give a command");
    EXPECT_EQ(body->sendButton()->objectName(), "orchestrator-send");
    // Names and log lines come from users and agents. Plain text keeps any markup in them from
    // being interpreted.
    for (QLabel* label : body->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(OrchestratorCardTest, LinkedMembersShowTheirStatesAndTheRingTheWorkingShare) {
    // Just an id shared by three consoles. No team record is needed, since membership is read from
    // the consoles.
    const QUuid crew = QUuid::createUuid();
    auto alpha = console("Alpha", AgentKind::claude);
    auto beta = console("Beta", AgentKind::codex);
    // The name holds markup on purpose. It has to appear in the row exactly as typed.
    auto gamma = console("<b>Gamma</b>", AgentKind::claude, crew);
    auto delta = console("Delta", AgentKind::claude, crew);
    console("Shell", AgentKind::zsh, crew);
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    model->toggleOrchestratorLink(*id, alpha->record().id, std::nullopt);
    model->toggleOrchestratorLink(*id, beta->record().id, std::nullopt);
    // Linking the team brings in Gamma and Delta through their team id, after the two consoles
    // linked one by one.
    model->toggleOrchestratorLink(*id, std::nullopt, crew);
    // A submitted prompt is what turns an idle Claude console into a working one here.
    alpha->apply(StatusEvent::hook(hook("UserPromptSubmit")));
    gamma->apply(StatusEvent::hook(hook("UserPromptSubmit")));
    delta->pause();
    // The controllers were changed directly, so the revision is raised to make the card read their
    // states again.
    model->fleet().bumpRevision();

    OrchestratorCardBody* body = card(*id)->body();
    // Alpha and Gamma work, Beta is idle and Delta is paused: 2 of 4, a share of 0.5. The shell in
    // the team adds nothing to the total.
    EXPECT_EQ(body->subtitle()->text(), "2/4 working");
    EXPECT_EQ(body->ring()->share(), 0.5);
    EXPECT_FALSE(body->emptyMembers()->isVisible());
    EXPECT_TRUE(body->memberList()->isVisible());
    // The Terminal of the linked team is never listed.
    EXPECT_EQ(body->memberRows(), (QList<QStringList>{{"Alpha", "Claude Code", "working"},
                                                      {"Beta", "Codex", "idle"},
                                                      {"<b>Gamma</b>", "Claude Code", "working"},
                                                      {"Delta", "Claude Code", "paused"}}));
    for (QLabel* label : body->memberList()->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // A member that stops is finished.
    beta->stop();
    // Stopping ends through the event loop, so the card is refreshed once the process is really
    // gone.
    ASSERT_TRUE(pumpUntil([&] { return !beta->isRunning(); }));
    model->fleet().bumpRevision();
    // A finished member keeps its place in the list; just its state changes.
    EXPECT_EQ(body->memberRows()[1], (QStringList{"Beta", "Codex", "finished"}));
    // Lets the process continue, so that TearDown stops a running child and not a suspended one.
    delta->unpause();
}

TEST_F(OrchestratorCardTest, TheLogShowsTheLastFiveLinesWithTheirPrefixes) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    using Kind = OrchestratorLogLine::Kind;
    // Eight lines for a card that shows five. The first three fall out, and the remaining five
    // cover each kind once, so all the prefixes are seen.
    const std::pair<Kind, const char*> lines[] = {{Kind::info, "one"},
                                                  {Kind::info, "two"},
                                                  {Kind::info, "three"},
                                                  {Kind::you, "hello"},
                                                  {Kind::sent, "Sent to 2"},
                                                  {Kind::ai, "Started 2 consoles"},
                                                  {Kind::error, "No console or team called Nobody."},
                                                  {Kind::info, "Paused Alpha"}};
    for (const auto& [kind, text] : lines) model->appendOrchestratorLog(*id, kind, text);
    OrchestratorCardBody* body = card(*id)->body();
    // Info lines carry no prefix, which is why the last one reads just "Paused Alpha".
    EXPECT_EQ(shownLog(body), (QStringList{"You: hello", "→ Sent to 2", "AI: Started 2 consoles",
                                           "! No console or team called Nobody.", "Paused Alpha"}));
    const ChromeLook look = ChromeLook::current();
    // Index 3 is the fourth line shown, the error. Index 4 is the info line after it, which is
    // dimmed.
    EXPECT_EQ(body->logLabels()[3]->palette().color(QPalette::WindowText), ChromeLook::color(look.palette.error));
    EXPECT_EQ(body->logLabels()[4]->palette().color(QPalette::WindowText), look.dimText());
}

TEST_F(OrchestratorCardTest, SendIsForTextButReturnAlwaysSubmitsAndEmptiesTheField) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    OrchestratorCardBody* body = card(*id)->body();
    QLineEdit* input = body->input();
    input->setFocus();
    // Spaces count as no text for the Send button, yet Return has to clear them from the field.
    QTest::keyClicks(input, "   ");
    EXPECT_FALSE(body->sendButton()->isEnabled());
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_TRUE(model->orchestrator(*id)->log.isEmpty()) << "blank input reaches the model, which ignores it";

    // The leading ">" is taken as an instruction to send the rest, so the log holds "hello"
    // without it.
    QTest::keyClicks(input, ">hello");
    EXPECT_TRUE(body->sendButton()->isEnabled());
    body->sendButton()->click();
    EXPECT_TRUE(input->text().isEmpty());
    QStringList log;
    for (const OrchestratorLogLine& line : model->orchestrator(*id)->log) log.append(line.text);
    // With no members the message goes nowhere, and the model answers with a second line. The card
    // shows that one with the arrow of a sent line.
    EXPECT_EQ(log, (QStringList{"hello", "Nothing linked yet"}));
    EXPECT_EQ(shownLog(body), (QStringList{"You: hello", "→ Nothing linked yet"}));
    // Sending emptied the field, so the button is disabled again without another key press.
    EXPECT_FALSE(body->sendButton()->isEnabled());
}

TEST_F(OrchestratorCardTest, TheLinkButtonRunsLinkModeAndTheRemoveButtonTheCard) {
    const auto id = model->addOrchestrator();
    // A second card shows that link mode belongs to one orchestrator and that the other card does
    // not react.
    const auto other = model->addOrchestrator();
    ASSERT_TRUE(id && other);
    OrchestratorCardBody* body = card(*id)->body();
    OrchestratorCardBody* otherBody = card(*other)->body();
    body->linkButton()->click();
    EXPECT_EQ(model->fleet().linkingOrchestrator(), *id);
    EXPECT_EQ(body->linkButton()->text(), "Done");
    EXPECT_TRUE(body->hint()->isVisible());
    EXPECT_EQ(otherBody->linkButton()->text(), "Link consoles");
    EXPECT_FALSE(otherBody->hint()->isVisible());
    // The same button leaves the mode it entered.
    body->linkButton()->click();
    EXPECT_EQ(model->fleet().linkingOrchestrator(), std::nullopt);
    EXPECT_EQ(body->linkButton()->text(), "Link consoles");

    // Link mode is entered once more so that the card is removed while it is on. The fleet must
    // not keep linking for an orchestrator that is gone.
    body->linkButton()->click();
    // A QPointer turns null when its object is destroyed, so the card's end can be checked without
    // touching freed memory.
    QPointer<OrchestratorCardView> gone = card(*id);
    body->removeButton()->click();
    EXPECT_EQ(model->orchestrator(*id), nullptr);
    EXPECT_EQ(model->fleet().linkingOrchestrator(), std::nullopt);
    // Objects deleted with deleteLater() wait for the event loop. This delivers those deletions at
    // once, before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(model->fleet().orchestratorCards().keys(), QList<QUuid>{*other});
}

TEST_F(OrchestratorCardTest, ThinkingAndAPendingConfirmationShowWhileTheFleetStateHoldsThem) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    OrchestratorCardBody* body = card(*id)->body();
    // Both states are maps keyed by orchestrator id, held by the fleet. Setting one has to refresh
    // the card without a raised revision.
    model->fleet().setThinking({{*id, QUuid::createUuid()}});
    EXPECT_TRUE(body->thinkingRow()->isVisible());
    PendingConfirm pending;
    pending.summary = QStringLiteral("Stop Alpha, Beta and Gamma");
    // Three equal actions are enough, as the button shows how many there are and not what they do.
    for (int i = 0; i < 3; ++i)
        pending.actions.append(ValidatedAction{ResolvedAction{ResolvedAction::OpenMap{}}, true, "Open the map"});
    model->fleet().setPendingConfirms({{*id, pending}});
    EXPECT_TRUE(body->confirmBox()->isVisible());
    auto* confirm = body->findChild<QPushButton*>("orchestrator-confirm");
    auto* cancel = body->findChild<QPushButton*>("orchestrator-cancel");
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(confirm->text(), "Confirm · 3");
    // Escape belongs to the cancel button, so the quick way out of the question does not run the
    // actions.
    EXPECT_EQ(cancel->shortcut(), QKeySequence(Qt::Key_Escape));
    // Empty maps take the entries away, and both rows have to disappear again.
    model->fleet().setThinking({});
    model->fleet().setPendingConfirms({});
    EXPECT_FALSE(body->thinkingRow()->isVisible());
    EXPECT_FALSE(body->confirmBox()->isVisible());
}

TEST_F(OrchestratorCardTest, DraggingTheStripMovesTheCardAndPastTheWorldEdgeItStaysInside) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    // Close to the right edge of the world at x = 20000. The card reaches to 19340, which leaves
    // 660 before the edge.
    model->moveOrchestrator(*id, QRectF(19000, 0, 340, 460));
    // Moving an orchestrator in the model raises no revision, so the card is told to take the new
    // frame here.
    model->syncOrchestratorCards();
    OrchestratorCardView* view = card(*id);
    this->view->center(QPointF(19300, 200));
    QWidget* viewport = this->view->viewport();
    // Turns a board point into a viewport position, which is what the simulated mouse events need.
    const auto at = [&](QPointF board) { return QPointF(this->view->mapFromScene(board)); };

    // A press on the body beside its controls is the card's: nothing moves.
    testsupport::windowClick(viewport, at(QPointF(19000 + 300, 0 + 200)));
    EXPECT_EQ(view->boardFrame().topLeft(), QPointF(19000, 0));

    // The middle of the strip's width and 10 down, inside its height of 26. Pressing lower would
    // hit the body, which does not drag.
    const QPointF grip(19000 + 170, 10);
    testsupport::windowPress(viewport, at(grip));
    testsupport::windowMove(viewport, at(grip + QPointF(200, 30)));
    testsupport::windowMove(viewport, at(grip + QPointF(400, 40)));
    // The card follows the pointer by the distance from the press: 19000 + 400 and 0 + 40.
    EXPECT_EQ(view->boardFrame().topLeft(), QPointF(19400, 40)) << "unclamped while dragging";
    testsupport::windowMove(viewport, at(grip + QPointF(1200, 40)));
    testsupport::windowRelease(viewport, at(grip + QPointF(1200, 40)));
    // Without a limit the left edge would be at 19000 + 1200 = 20200. On release it goes back to
    // 20000 - 340 = 19660, while the height reached by the drag is kept.
    const QRectF clamped(20000 - 340, 40, 340, 460);
    EXPECT_EQ(view->boardFrame(), clamped);
    // The release also reports the corrected frame to the model, so the card and the stored record
    // agree.
    EXPECT_EQ(model->orchestrator(*id)->frame.rect(), clamped);
    EXPECT_TRUE(BoardBounds::rect().contains(view->boardFrame()));

    // A click on the strip without a drag reports the frame too.
    const qint64 revision = model->fleet().revision();
    // Puts the model's frame elsewhere without syncing, so the card stays where it is and the two
    // differ. The click then has to write the card's frame back.
    model->moveOrchestrator(*id, QRectF(0, 0, 340, 460));
    testsupport::windowClick(viewport, at(clamped.topLeft() + QPointF(100, 10)));
    EXPECT_EQ(model->orchestrator(*id)->frame.rect(), clamped);
    EXPECT_EQ(model->fleet().revision(), revision) << "moves raise no revision";
}

TEST_F(OrchestratorCardTest, ACardWhoseOrchestratorIsGoneShowsNothing) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    OrchestratorCardView* view = card(*id);
    QList<Workspace> all = model->workspaces();
    // Removes the record directly, without syncing the cards, so the card outlives its
    // orchestrator for a moment and has to cope when it refreshes.
    all[0].orchestrators.clear();
    model->project().setWorkspaces(all);
    model->fleet().bumpRevision();
    // The card finds no record under its id and hides its contents instead of showing old ones.
    EXPECT_FALSE(view->body()->title()->isVisible());
    EXPECT_FALSE(view->body()->input()->isVisible());
}

TEST_F(OrchestratorCardTest, AfterARestartTheCardIsBackWithItsFrameAndLog) {
    const auto id = model->addOrchestrator();
    ASSERT_TRUE(id);
    model->moveOrchestrator(*id, QRectF(-480, 260, 340, 460));
    // Leaves two lines in the log, the message and its answer. With the error below there are
    // three kinds of line to bring back.
    model->submitOrchestratorInput(*id, ">hello");
    model->appendOrchestratorLog(*id, OrchestratorLogLine::Kind::error, "Terminals can't be linked");
    model->project().saver().flush();
    // Copied out before the model is destroyed, because it is needed to load the project again.
    const QString project = model->workspaces().first().projectPath;
    // Ends the first run after its save has been flushed. TearDown sees the empty pointer and does
    // nothing.
    model.reset();

    AppModelSetup setup;
    setup.environment = Environment{{"HOME", temp.filePath("home")}, {"PATH", "/usr/bin:/bin"}};
    // No console is started in the second run, so this set-up can do without the helper path.
    setup.theme = theme.get();
    // A new store on the same data folder: whatever this model knows of the orchestrator has come
    // from the saved files.
    AppModel again(std::make_shared<WorkspaceStore>(temp.filePath("data")), setup);
    BoardScrollView* board = view.get();
    // The second model needs a factory of its own, as the cards have to be built on it and not on
    // the first one.
    again.setOrchestratorCardFactory([&again, board](const QUuid& orchestrator) {
        auto* card = new OrchestratorCardView(again, orchestrator);
        board->canvas()->addItem(card);
        return ViewHandle<OrchestratorCardHandle>(card);
    });
    const QList<Workspace> loaded = again.store()->load(project).workspaces;
    ASSERT_EQ(loaded.size(), 1);
    again.project().setWorkspaces(loaded);
    again.project().setActiveWorkspaceId(loaded.first().id);
    // Called once the workspaces are loaded and one is active, so that the card of the restored
    // orchestrator is made.
    again.syncOrchestratorCards();
    auto* card = dynamic_cast<OrchestratorCardView*>(again.fleet().orchestratorCards().value(*id).get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->boardFrame(), QRectF(-480, 260, 340, 460));
    // The prefixes come back as well, so the kind of each line was saved along with its text.
    EXPECT_EQ(shownLog(card->body()),
              (QStringList{"You: hello", "→ Nothing linked yet", "! Terminals can't be linked"}));
    EXPECT_EQ(card->body()->title()->text(), "Orchestrator");
}

}  // namespace
