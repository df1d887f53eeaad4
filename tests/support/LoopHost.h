#pragma once

#include "CobaltineKit/Loops/LoopEngine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>

namespace cobaltine {
inline void PrintTo(const GoalVerdict& verdict, std::ostream* out) {
    *out << rawValue(verdict.kind()).toStdString() << " \"" << verdict.reason().toStdString() << '"';
}
}  // namespace cobaltine

namespace testsupport {

// The loop engine's host for tests: a clock that moves only when told, consoles as plain values, output waiting
// per console, and a record of everything the engine typed, reported and asked to check. Like the real
// console, a typed prompt sets the console's last-prompt time. Goal checks wait in `checks` until the test
// answers them (or are answered at once with `answerAtOnce`).
struct LoopHost {
    struct Sent {
        QUuid console;
        QString text;
        QDateTime at;
    };
    struct Check {
        cobaltine::LoopGoal goal;
        QUuid workspace;
        std::stop_token stop;
        cobaltine::LoopEngine::GoalReply reply;
    };

    QDateTime clock = QDateTime(QDate(2025, 3, 3), QTime(10, 0), Qt::UTC);
    QList<cobaltine::FleetMember> members;
    std::optional<QUuid> active;
    QHash<QUuid, QString> output;  // printed and not taken yet
    QHash<QUuid, QDateTime> lastPrompt;
    QSet<QUuid> refusing;  // consoles whose send gives false
    QList<Sent> sent;
    QList<std::pair<QUuid, cobaltine::LoopRecord>> changes;
    QList<Check> checks;
    QList<QUuid> taken;  // consoles whose output was taken, in order
    std::optional<cobaltine::GoalVerdict> answerAtOnce;

    cobaltine::LoopEngine::Environment environment() {
        cobaltine::LoopEngine::Environment env;
        env.now = [this] { return clock; };
        env.members = [this] { return members; };
        env.activeWorkspaceId = [this] { return active; };
        env.send = [this](const QUuid& console, const QString& text) {
            if (refusing.contains(console)) return false;
            sent.append({console, text, clock});
            lastPrompt.insert(console, clock);
            return true;
        };
        env.takeOutput = [this](const QUuid& console) {
            taken.append(console);
            return output.take(console);
        };
        env.lastPromptSentAt = [this](const QUuid& console) -> std::optional<QDateTime> {
            const auto at = lastPrompt.constFind(console);
            return at == lastPrompt.cend() ? std::nullopt : std::optional(*at);
        };
        env.checkGoal = [this](const cobaltine::LoopGoal& goal, const QUuid& workspace, std::stop_token stop,
                               cobaltine::LoopEngine::GoalReply reply) {
            if (answerAtOnce) {
                reply(*answerAtOnce);
                return;
            }
            checks.append({goal, workspace, std::move(stop), std::move(reply)});
        };
        env.changed = [this](const QUuid& workspace, const cobaltine::LoopRecord& loop) {
            changes.append({workspace, loop});
        };
        return env;
    }

    cobaltine::FleetMember& addConsole(const QString& name, const QUuid& workspace,
                                       cobaltine::AgentKind agent = cobaltine::AgentKind::claude,
                                       std::optional<QUuid> team = std::nullopt) {
        cobaltine::FleetMember m;
        m.id = QUuid::createUuid();
        m.name = name;
        m.agent = agent;
        m.workspaceId = workspace;
        m.teamId = team;
        m.isRunning = true;
        members.append(m);
        return members.last();
    }
    cobaltine::FleetMember& member(const QUuid& id) {
        for (cobaltine::FleetMember& m : members)
            if (m.id == id) return m;
        return members.first();
    }

    void advance(qint64 seconds) { clock = clock.addSecs(seconds); }
    void at(int hour, int minute, int second = 0) { clock = QDateTime(clock.date(), QTime(hour, minute, second), Qt::UTC); }

    // What the engine typed into one console.
    QList<Sent> sentTo(const QUuid& console) const {
        QList<Sent> list;
        for (const Sent& s : sent)
            if (s.console == console) list.append(s);
        return list;
    }
    // The last record the engine reported for a loop.
    std::optional<cobaltine::LoopRecord> lastChange(const QUuid& loop) const {
        for (auto it = changes.crbegin(); it != changes.crend(); ++it)
            if (it->second.id == loop) return it->second;
        return std::nullopt;
    }
    // Answers the oldest waiting check.
    void answer(const cobaltine::GoalVerdict& verdict) {
        if (checks.isEmpty()) return;
        Check check = checks.takeFirst();
        check.reply(verdict);
    }
};

// A loop with a fresh identity, switched off, aimed at every console, as the editor would hand it over.
inline cobaltine::LoopRecord makeTestLoop(const QString& instruction, const cobaltine::LoopTrigger& trigger,
                                          const cobaltine::LoopStop& stop = {}) {
    cobaltine::LoopRecord loop;
    loop.id = QUuid::createUuid();
    loop.name = instruction.left(20);
    loop.instruction = instruction;
    loop.trigger = trigger;
    loop.target = cobaltine::LoopTarget::allConsoles();
    loop.stop = stop;
    loop.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    return loop;
}

// An engine on a `LoopHost` with one board, shown. `addLoop` stores a loop as the editor would and
// switches it on.
class LoopEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.active = board;
        engine = std::make_unique<cobaltine::LoopEngine>(host.environment());
    }
    // A fresh host and engine, for the next row of a table.
    void reset() {
        engine.reset();
        host = LoopHost{};
        SetUp();
    }
    QUuid addLoop(const cobaltine::LoopRecord& loop, bool on = true) {
        engine->save(loop, board);
        if (on) {
            EXPECT_FALSE(engine->setEnabled(loop.id, true).has_value());
        }
        return loop.id;
    }
    // The loop as the engine last reported it.
    cobaltine::LoopRecord stored(const QUuid& loop) const {
        const std::optional<cobaltine::LoopRecord> record = host.lastChange(loop);
        return record ? *record : cobaltine::LoopRecord{};
    }
    QString lastResult(const QUuid& loop) const { return stored(loop).lastResult.value_or(QStringLiteral("<none>")); }

    LoopHost host;
    const QUuid board = QUuid::createUuid();
    std::unique_ptr<cobaltine::LoopEngine> engine;
};

}  // namespace testsupport
