#include "Mirvel/AppModel/FleetState.h"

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

TEST(FleetState, KeepsTheLoopTimerAsItsChildUntilCancelled) {
    FleetState fleet;
    QPointer<QTimer> timer(new QTimer());
    fleet.setLoopTimer(timer);
    EXPECT_EQ(timer->parent(), &fleet);
    EXPECT_EQ(fleet.loopTimer(), timer);
    fleet.cancelLoopTimer();
    EXPECT_EQ(fleet.loopTimer(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());
}

}  // namespace
