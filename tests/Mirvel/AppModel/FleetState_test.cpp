#include "Mirvel/AppModel/FleetState.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <vector>

using mirvel::FleetState;
using mirvel::PendingConfirm;

namespace {

// One observed property: writes a value, reads it back as text for comparison, and counts its notifications.
struct Observed {
    const char* name;
    std::function<void(FleetState&, int variant)> write;  // variant 0 is the default, 1 and 2 differ
    std::function<QString(const FleetState&)> read;
    std::function<void(FleetState&, int*)> count;
};

QString idText(const std::optional<QUuid>& id) { return id ? id->toString() : QStringLiteral("none"); }

const QUuid idA = QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
const QUuid idB = QUuid::fromString(QStringLiteral("{22222222-2222-2222-2222-222222222222}"));

PendingConfirm confirmFor(int variant) {
    PendingConfirm confirm;
    confirm.actions = {cobaltine::ValidatedAction{{cobaltine::ResolvedAction::CloseTeam{}}, true, QStringLiteral("Close Alice")}};
    confirm.summary = QStringLiteral("Close 1 console");
    confirm.expires = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + variant, Qt::UTC);
    confirm.workspaceId = idA;
    return confirm;
}

template <typename Signal>
std::function<void(FleetState&, int*)> counting(Signal signal) {
    return [signal](FleetState& fleet, int* count) { QObject::connect(&fleet, signal, [count] { ++*count; }); };
}

std::vector<Observed> observedProperties() {
    const auto boolean = [](void (FleetState::*set)(bool), bool (FleetState::*get)() const) {
        return std::make_pair(std::function<void(FleetState&, int)>([set](FleetState& f, int v) { (f.*set)(v == 1); }),
                              std::function<QString(const FleetState&)>([get](const FleetState& f) {
                                  return (f.*get)() ? QStringLiteral("true") : QStringLiteral("false");
                              }));
    };
    std::vector<Observed> rows;
    const auto addBool = [&](const char* name, auto set, auto get, auto signal) {
        auto [write, read] = boolean(set, get);
        // Booleans have two values: variant 2 is false again.
        rows.push_back({name, write, read, counting(signal)});
    };
    addBool("composerOpen", &FleetState::setComposerOpen, &FleetState::composerOpen, &FleetState::composerOpenChanged);
    addBool("mapOpen", &FleetState::setMapOpen, &FleetState::mapOpen, &FleetState::mapOpenChanged);
    addBool("loopsOpen", &FleetState::setLoopsOpen, &FleetState::loopsOpen, &FleetState::loopsOpenChanged);
    addBool("liveOpen", &FleetState::setLiveOpen, &FleetState::liveOpen, &FleetState::liveOpenChanged);
    rows.push_back(
        {"liveFocus",
         [](FleetState& f, int v) { f.setLiveFocus(v == 0 ? std::nullopt : std::optional(v == 1 ? idA : idB)); },
         [](const FleetState& f) { return idText(f.liveFocus()); }, counting(&FleetState::liveFocusChanged)});
    rows.push_back({"liveTasks",
                    [](FleetState& f, int v) {
                        f.setLiveTasks(v == 0 ? mirvel::LiveTasks() : mirvel::LiveTasks{{idA, QString::number(v)}});
                    },
                    [](const FleetState& f) { return QStringList(f.liveTasks().values()).join(','); },
                    counting(&FleetState::liveTasksChanged)});
    rows.push_back({"enabledLoops", [](FleetState& f, int v) { f.setEnabledLoops(v * 3); },
                    [](const FleetState& f) { return QString::number(f.enabledLoops()); },
                    counting(&FleetState::enabledLoopsChanged)});
    rows.push_back({"linkingOrchestrator",
                    [](FleetState& f, int v) {
                        f.setLinkingOrchestrator(v == 0 ? std::nullopt : std::optional(v == 1 ? idA : idB));
                    },
                    [](const FleetState& f) { return idText(f.linkingOrchestrator()); },
                    counting(&FleetState::linkingOrchestratorChanged)});
    rows.push_back(
        {"pendingConfirms",
         [](FleetState& f, int v) {
             f.setPendingConfirms(v == 0 ? mirvel::PendingConfirms() : mirvel::PendingConfirms{{idB, confirmFor(v)}});
         },
         [](const FleetState& f) {
             QStringList parts;
             for (const PendingConfirm& c : f.pendingConfirms())
                 parts << c.summary + QLatin1Char('@') + QString::number(c.expires.toMSecsSinceEpoch());
             return parts.join(',');
         },
         counting(&FleetState::pendingConfirmsChanged)});
    rows.push_back(
        {"thinking",
         [](FleetState& f, int v) {
             f.setThinking(v == 0 ? mirvel::ThinkingTokens() : mirvel::ThinkingTokens{{idA, v == 1 ? idA : idB}});
         },
         [](const FleetState& f) { return QStringList(idText(f.thinking().value(idA))).join(','); },
         counting(&FleetState::thinkingChanged)});
    return rows;
}

TEST(FleetState, AnEqualWriteEmitsNothingAndAChangeEmitsOnce) {
    for (const Observed& p : observedProperties()) {
        FleetState fleet;
        int notified = 0;
        p.count(fleet, &notified);
        const QString initial = p.read(fleet);
        p.write(fleet, 0);  // the default again
        EXPECT_EQ(notified, 0) << p.name;
        EXPECT_EQ(p.read(fleet), initial) << p.name;
        p.write(fleet, 1);
        EXPECT_EQ(notified, 1) << p.name;
        const QString first = p.read(fleet);
        EXPECT_NE(first, initial) << p.name;
        p.write(fleet, 1);  // an equal value, built afresh
        EXPECT_EQ(notified, 1) << p.name;
        p.write(fleet, 2);
        EXPECT_NE(p.read(fleet), first) << p.name;
        EXPECT_EQ(notified, 2) << p.name;
        p.write(fleet, 2);
        EXPECT_EQ(notified, 2) << p.name;
    }
}

TEST(FleetState, StartsClosedEmptyAndIdle) {
    FleetState fleet;
    EXPECT_FALSE(fleet.composerOpen());
    EXPECT_FALSE(fleet.mapOpen());
    EXPECT_FALSE(fleet.loopsOpen());
    EXPECT_FALSE(fleet.liveOpen());
    EXPECT_EQ(fleet.liveFocus(), std::nullopt);
    EXPECT_TRUE(fleet.liveTasks().isEmpty());
    EXPECT_EQ(fleet.liveTicker(), nullptr);
    EXPECT_FALSE(fleet.liveTickerId().isNull());
    EXPECT_EQ(fleet.liveCaptions().parses(), 0);
    EXPECT_EQ(fleet.liveReturn(), std::nullopt);
    EXPECT_EQ(fleet.revision(), 0);
    EXPECT_EQ(fleet.enabledLoops(), 0);
    EXPECT_EQ(fleet.loopEngine(), nullptr);
    EXPECT_EQ(fleet.loopTimer(), nullptr);
    EXPECT_TRUE(fleet.teamFrames().isEmpty());
    EXPECT_TRUE(fleet.orchestratorCards().isEmpty());
    EXPECT_EQ(fleet.linkingOrchestrator(), std::nullopt);
    EXPECT_TRUE(fleet.pendingConfirms().isEmpty());
    EXPECT_TRUE(fleet.thinking().isEmpty());
    EXPECT_FALSE(fleet.projectToken().isNull());
    EXPECT_NE(fleet.projectToken(), FleetState().projectToken());
}

TEST(FleetState, RevisionOnlyGrowsByOneEachTime) {
    FleetState fleet;
    std::vector<qint64> reported;
    QObject::connect(&fleet, &FleetState::revisionChanged, [&](qint64 revision) { reported.push_back(revision); });
    for (int i = 0; i < 3; ++i) fleet.bumpRevision();
    EXPECT_EQ(fleet.revision(), 3);
    EXPECT_EQ(reported, (std::vector<qint64>{1, 2, 3}));
}

TEST(FleetState, ProjectTokenIsReplacedOnEveryRenewal) {
    FleetState fleet;
    const QUuid first = fleet.projectToken();
    fleet.renewProjectToken();
    const QUuid second = fleet.projectToken();
    fleet.renewProjectToken();
    EXPECT_NE(first, second);
    EXPECT_NE(second, fleet.projectToken());
}

TEST(FleetState, TimersAreStoppedAndLetGoEvenFromTheirOwnTimeout) {
    struct Case {
        const char* name;
        std::function<void(FleetState&, QTimer*)> adopt;
        std::function<QTimer*(const FleetState&)> read;
        std::function<void(FleetState&)> cancel;
    };
    const std::vector<Case> cases = {
        {"live ticker", [](FleetState& f, QTimer* t) { f.setLiveTicker(t); },
         [](const FleetState& f) { return f.liveTicker(); }, [](FleetState& f) { f.cancelLiveTicker(); }},
        {"loop timer", [](FleetState& f, QTimer* t) { f.setLoopTimer(t); },
         [](const FleetState& f) { return f.loopTimer(); }, [](FleetState& f) { f.cancelLoopTimer(); }},
    };
    for (const Case& c : cases) {
        FleetState fleet;
        auto* timer = new QTimer();
        QPointer<QTimer> watched(timer);
        c.adopt(fleet, timer);
        EXPECT_EQ(timer->parent(), &fleet) << c.name;
        int ticks = 0;
        QObject::connect(timer, &QTimer::timeout, [&] {
            ++ticks;
            c.cancel(fleet);  // from inside its own timeout
        });
        timer->start(1);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return ticks > 0; })) << c.name;
        EXPECT_EQ(c.read(fleet), nullptr) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watched.isNull()) << c.name;
        EXPECT_EQ(ticks, 1) << c.name;
    }
}

TEST(FleetState, ReplacingATimerLetsTheOldOneGo) {
    FleetState fleet;
    QPointer<QTimer> first(new QTimer());
    fleet.setLoopTimer(first);
    first->start(1000);
    auto* second = new QTimer();
    fleet.setLoopTimer(second);
    EXPECT_EQ(fleet.loopTimer(), second);
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

}  // namespace
