// The live panel's model: its observed state, its ticker, the focus that ends when the user takes the camera or
// another board is shown, and the reset when the project closes; and the part every model made with its factory
// has, told by that model.

#include "Mirvel/Panels/LivePanelModel.h"

#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/FleetState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

using namespace cobaltine;
using namespace mirvel;

namespace {

// Two distinct ids, so a focus write can be a real change from one console to another and not just
// from nothing to something.
const QUuid liveA = QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
const QUuid liveB = QUuid::fromString(QStringLiteral("{22222222-2222-2222-2222-222222222222}"));

// The panel showing a console, with the camera to go back to and a task.
void focusOn(LivePanelModel& live, const QUuid& console) {
    // All three values are set so that a later check for nullopt or an empty map proves something
    // was cleared. The single task lets callers tell "tasks kept" (size 1) from "tasks emptied".
    live.setLiveFocus(console);
    live.setLiveReturn(LiveReturn{QUuid::createUuid(), 2, QPointF(1, 1)});
    live.setLiveTasks({{console, QStringLiteral("Fixing the login test")}});
}

// Runs one write script against two properties. A case pairs a setter with the signal it must
// emit, held as a member pointer so that connect can take it from the table.
TEST(LivePanelModel, AnEqualWriteEmitsNothingAndAChangeEmitsOnce) {
    struct Case {
        const char* name;
        std::function<void(LivePanelModel&, int variant)> write;  // variant 0 is the default, 1 and 2 differ
        void (LivePanelModel::*signal)();
    };
    const Case cases[] = {
        {"liveFocus",
         [](LivePanelModel& l, int v) {
             l.setLiveFocus(v == 0 ? std::nullopt : std::optional(v == 1 ? liveA : liveB));
         },
         &LivePanelModel::liveFocusChanged},
        {"liveTasks",
         [](LivePanelModel& l, int v) {
             // Variants 1 and 2 use the same console and differ just in the text ("1" and "2"), so
             // the model has to compare the values of the map and not its keys alone.
             l.setLiveTasks(v == 0 ? LiveTasks() : LiveTasks{{liveA, QString::number(v)}});
         },
         &LivePanelModel::liveTasksChanged},
    };
    for (const Case& c : cases) {
        // A fresh model per case starts from the defaults with a count of zero. The fleet is
        // declared first because the model works on it by reference and must be destroyed before
        // it.
        FleetState fleet;
        LivePanelModel live(fleet);
        int notified = 0;
        QObject::connect(&live, c.signal, [&] { ++notified; });
        // Pairs of variant and running total of signals. Writing the default over the default
        // leaves 0, variant 1 gives 1 and its repeat still 1, variant 2 gives 2 and its repeat
        // still 2, and going back to the default is a change again, so 3.
        const std::vector<std::pair<int, int>> steps = {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {0, 3}};
        for (const auto& [variant, expected] : steps) {
            c.write(live, variant);
            EXPECT_EQ(notified, expected) << c.name << " variant " << variant;
        }
    }
}

TEST(LivePanelModel, StartsWithoutFocusTasksOrTicker) {
    FleetState fleet;
    LivePanelModel live(fleet);
    EXPECT_EQ(live.liveFocus(), std::nullopt);
    EXPECT_TRUE(live.liveTasks().isEmpty());
    EXPECT_EQ(live.liveTicker(), nullptr);
    // The ticker id is valid even before a ticker exists, so callers need not check it for null.
    EXPECT_FALSE(live.liveTickerId().isNull());
    EXPECT_EQ(live.liveCaptions().parses(), 0);
    EXPECT_EQ(live.liveReturn(), std::nullopt);
}

TEST(LivePanelModel, KeepsTheTickerAsItsChildUntilCancelled) {
    FleetState fleet;
    LivePanelModel live(fleet);
    // A QPointer turns null when its object is destroyed, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<QTimer> ticker(new QTimer());
    live.setLiveTicker(ticker);
    // The model takes ownership by becoming the timer's parent, so the caller must not delete it.
    EXPECT_EQ(ticker->parent(), &live);
    EXPECT_EQ(live.liveTicker(), ticker);
    live.cancelLiveTicker();
    // The model forgets the ticker at once, before the timer object itself has to be gone.
    EXPECT_EQ(live.liveTicker(), nullptr);
    // No event loop runs in this test, so a deletion queued with deleteLater would stay pending.
    // Delivering those events by hand makes the check below meaningful.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ticker.isNull());
}

TEST(LivePanelModel, TheFocusEndsWhenTheUserTakesTheCameraOrAnotherBoardIsShown) {
    struct Case {
        const char* name;
        void (LivePanelModel::*hook)();
    };
    const Case cases[] = {
        {"camera taken", &LivePanelModel::cameraTakenByUser},
        {"board shown", &LivePanelModel::workspaceShown},
    };
    for (const Case& c : cases) {
        FleetState fleet;
        // Opened first, otherwise the check that the hook leaves the panel open could not hold.
        fleet.setLiveOpen(true);
        LivePanelModel live(fleet);
        focusOn(live, liveA);
        (live.*c.hook)();
        EXPECT_EQ(live.liveFocus(), std::nullopt) << c.name;
        EXPECT_EQ(live.liveReturn(), std::nullopt) << c.name;
        EXPECT_EQ(live.liveTasks().size(), 1) << c.name << ": the tasks stay";
        EXPECT_TRUE(fleet.liveOpen()) << c.name << ": the panel stays open";
    }
}

// Closing the project goes further than ending the focus: the tasks are emptied, the ticker is
// dropped and the shared fleet state is told that the panel is closed.
TEST(LivePanelModel, ClosingTheProjectClosesAndEmptiesThePanel) {
    FleetState fleet;
    fleet.setLiveOpen(true);
    LivePanelModel live(fleet);
    focusOn(live, liveA);
    QPointer<QTimer> ticker(new QTimer());
    live.setLiveTicker(ticker);
    // The timer is running when the project closes, so the reset is tried on an active ticker and
    // not on an idle one.
    ticker->start(1000);
    live.projectClosed();
    EXPECT_FALSE(fleet.liveOpen());
    EXPECT_EQ(live.liveFocus(), std::nullopt);
    EXPECT_EQ(live.liveReturn(), std::nullopt);
    EXPECT_TRUE(live.liveTasks().isEmpty());
    EXPECT_EQ(live.liveTicker(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ticker.isNull());
}

TEST(LivePanelModel, AModelMadeWithItsFactoryHasOneThatItTells) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    AppModelSetup setup;
    // HOME points into the temporary directory, so the model gets this environment and not that of
    // the user who runs the tests.
    setup.environment = Environment{{"HOME", temp.path()}, {"PATH", "/usr/bin:/bin"}};
    // The factory is passed as a function pointer. The model builds its parts from this list, and
    // part<LivePanelModel>() finds the instance again by its type.
    setup.parts = {&LivePanelModel::make};
    AppModel model(std::make_shared<WorkspaceStore>(temp.filePath("data")), std::move(setup));
    LivePanelModel* live = model.part<LivePanelModel>();
    ASSERT_NE(live, nullptr);
    const Workspace first = Workspace::create(QStringLiteral("One"), temp.path());
    const Workspace second = Workspace::create(QStringLiteral("Two"), temp.path());
    model.project().setProjectPath(temp.path());
    model.project().setWorkspaces({first, second});
    // The first of two boards is active, so selecting the second in the last case is a real
    // switch.
    model.project().setActiveWorkspaceId(first.id);

    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // The cases go through the public calls of the app model, and none touches the panel's model
    // directly. They share one model and run in order.
    const Case cases[] = {
        {"pan", [&] { model.boardGesture(BoardGesture::pan); }},
        {"zoom", [&] { model.boardGesture(BoardGesture::zoom); }},
        {"fit all", [&] { model.fitAll(); }},
        {"actual size", [&] { model.cameraTakenByUser(); }},
        {"another board", [&] { model.selectWorkspace(second.id); }},
    };
    for (const Case& c : cases) {
        // The previous case ended the focus, so it is set again before the next action.
        focusOn(*live, liveB);
        c.act();
        EXPECT_EQ(live->liveFocus(), std::nullopt) << c.name;
        EXPECT_EQ(live->liveReturn(), std::nullopt) << c.name;
    }
    // Opened again so that the false expected after closing comes from closeProject.
    model.fleet().setLiveOpen(true);
    focusOn(*live, liveB);
    EXPECT_TRUE(model.closeProject());
    EXPECT_FALSE(model.fleet().liveOpen());
    EXPECT_TRUE(live->liveTasks().isEmpty());
}

}  // namespace
