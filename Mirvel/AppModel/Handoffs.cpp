// Hand-off of a console's conversation: the start, the brief written off the main thread, the wait for the
// target and the delivery. Main thread, but for the brief writers.

#include "Mirvel/AppModel/Handoffs.h"

#include "CobaltineKit/Agents/CodexRollout.h"
#include "CobaltineKit/Agents/TranscriptDigest.h"
#include "CobaltineKit/Console/PromptSender.h"
#include "CobaltineKit/Orchestrator/HandoffBrief.h"
#include "Mirvel/AppModel/BoardControl.h"
#include "Mirvel/AppModel/BrainAgentPreference.h"
#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/OpenProject.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

namespace mirvel {

using namespace cobaltine;
using Kind = OrchestratorLogLine::Kind;

namespace {

void putOnClipboard(const QString& brief) {
    // Only an application with a window system has a clipboard.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(brief);
}

// The brief from the source's recent turns and the git state of its folder. Blocks; never on the main thread.
QString writeBrief(const Handoffs::Job& job, std::stop_token stop) {
    // Stays empty when no transcript was found; the digest then gets no text, and the git state
    // still goes into the brief.
    std::optional<QByteArray> tail;
    if (job.transcript) tail = TranscriptDigest::readTail(*job.transcript, Handoffs::transcriptTailBytes);
    // The parser has to match the file that startHandoff looked up: a Codex rollout for a Codex
    // source, a Claude transcript otherwise.
    const QList<DigestTurn> turns =
        job.source.agent == AgentKind::codex ? TranscriptDigest::codexTurns(tail) : TranscriptDigest::claudeTurns(tail);
    const QList<DigestTurn> recent = TranscriptDigest::recentTurns(turns);
    // The console's own folder wins, since it may differ from the project's; an empty one falls
    // back to the project path.
    const QString folder = job.source.cwd.isEmpty() ? job.projectPath : job.source.cwd;
    const auto [status, diff] = HandoffBrief::gitState(folder);
    // The job's agent writes the brief, while the source's agent only tells whose conversation it
    // is. The stop token carries the request made when the owner goes.
    return HandoffBrief::write(job.runner, job.agent, recent, status, diff, job.source.name, job.source.agent, stop);
}

}  // namespace

// One wait for a target: a pass now and then every 250 ms until a verdict; deletes itself after giving it.
class Handoffs::Wait : public QObject {
public:
    // Being a child of the owner, a wait still running is deleted with it, and its callback then
    // never runs.
    Wait(Handoffs& owner, const QUuid& target, bool isNew, std::chrono::milliseconds limit,
         std::function<void(bool)> done)
        : QObject(&owner), m_owner(owner), m_target(target), m_isNew(isNew), m_limit(limit), m_done(std::move(done)) {
        m_clock.start();
        m_timer.setInterval(pollInterval);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { pass(); });
        m_timer.start();
        // The first pass comes from the event loop, not from the constructor, so the callback
        // can't run before waitForHandoffTarget has returned.
        QTimer::singleShot(0, this, [this] { pass(); });
    }

private:
    // Order matters here: the time limit comes first, then the reasons to give up at once, and
    // only then the tests for a ready target.
    void pass() {
        if (m_finished) return;
        const qint64 now = m_clock.elapsed();
        const std::optional<SendEligibility> eligibility = m_owner.handoffEligibility(m_target);
        const bool eligible = eligibility && eligibility->kind() == SendEligibility::Kind::eligible;
        // At the limit a new target that is eligible is accepted even if its output never went
        // quiet. An existing one gets false, as an earlier pass would have taken it once eligible.
        if (now >= m_limit.count()) return finish(m_isNew && eligible);
        const auto slot = m_owner.m_slots.find(m_target);
        if (slot == m_owner.m_slots.end() || !slot->second.controller) return finish(false);
        const ConsoleController& controller = *slot->second.controller;
        if (!controller.isRunning()) return finish(false);
        // An unsent draft goes away only when somebody deals with it, so the wait ends now instead
        // of running to its limit.
        if (eligibility && eligibility->kind() == SendEligibility::Kind::draftPending) return finish(false);
        if (!m_isNew) {
            if (eligible) finish(true);
            return;
        }
        // A new agent is typed into once it has printed something and then stayed quiet.
        const std::int64_t count = controller.outputWatcher().receivedBytes();
        // Each change of the byte count restarts the quiet period. Output last noticed at 3000 ms
        // makes the target ready at 4500 ms at the earliest, given a quiet time of 1500 ms.
        if (count != m_lastCount) {
            m_lastCount = count;
            m_lastChange = now;
            m_seen = true;
            return;
        }
        if (m_seen && now - m_lastChange >= quietTime.count() && eligible) finish(true);
    }

    // The flag and the stopped timer come before the callback, so no further pass can give a
    // second verdict. Deletion is deferred because this runs inside the object's own timer
    // callback.
    void finish(bool ready) {
        m_finished = true;
        m_timer.stop();
        deleteLater();
        m_done(ready);
    }

    Handoffs& m_owner;
    QUuid m_target;
    bool m_isNew;
    std::chrono::milliseconds m_limit;
    std::function<void(bool)> m_done;
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Starts at zero, the count of a console that has printed nothing, so silence from the start
    // never counts as quiet after output.
    std::int64_t m_lastCount = 0;
    qint64 m_lastChange = 0;
    bool m_seen = false;
    bool m_finished = false;
};

// Project, slots and fleet are kept by reference and must outlive this object.
Handoffs::Handoffs(OpenProject& project, ConsoleSlots& slots, FleetState& fleet, Calls calls, QObject* parent)
    : QObject(parent), m_project(project), m_slots(slots), m_fleet(fleet), m_calls(std::move(calls)) {}

// Brief writers still out are asked to stop and joined, so none posts to an object that is gone.
Handoffs::~Handoffs() = default;

// Applies to waits started afterwards; a running one keeps the limit it was given.
void Handoffs::setWaitLimits(std::chrono::milliseconds newTarget, std::chrono::milliseconds existing) {
    m_newTargetWait = newTarget;
    m_existingTargetWait = existing;
}

// Asks for the member list on every call, so each polling pass judges the target by a fresh
// answer.
std::optional<SendEligibility> Handoffs::handoffEligibility(const QUuid& console) const {
    for (const FleetMember& member : m_calls.fleetMembers())
        if (member.id == console) return member.sendEligibility();
    return std::nullopt;
}

// Picks the existing console or starts a new one. The source must already be known to have a slot,
// because the lookup for a new console throws on a missing id.
std::optional<QUuid> Handoffs::target(const QUuid& source, const ResolvedHandoffDestination& destination,
                                      const ClaudeAccountSelection& account, bool& isNew) {
    if (const auto* existing = std::get_if<ResolvedHandoffDestination::Console>(&destination.value)) {
        const auto slot = m_slots.find(existing->id);
        if (slot == m_slots.end() || !slot->second.controller) return std::nullopt;
        if (slot->second.controller->record().agent == AgentKind::zsh) return std::nullopt;
        isNew = false;
        return existing->id;
    }
    const AgentKind agent = std::get<ResolvedHandoffDestination::NewConsole>(destination.value).agent;
    if (agent == AgentKind::zsh) return std::nullopt;
    // This reference stays valid even if spawning adds a slot, since inserting into a std::map
    // moves no elements.
    const ConsoleSlot& from = m_slots.at(source);
    std::optional<QRectF> near;
    if (ConsoleCardHandle* card = from.card.get()) near = card->boardFrame();
    isNew = true;
    return m_calls.spawnConsole(agent, from.workspaceId, near, account);
}

// Everything the writer thread needs is read here and copied into the job, so that thread never
// touches the slots, the fleet state or the project.
void Handoffs::startHandoff(const QUuid& source, const ResolvedHandoffDestination& destination,
                            const ClaudeAccountSelection& account, const std::optional<QUuid>& orchestrator) {
    if (m_calls.practice) return;
    const auto slot = m_slots.find(source);
    if (slot == m_slots.end() || !slot->second.controller || !m_project.projectPath()) return;
    Job job;
    job.source = slot->second.controller->record();
    // A plain shell has no agent conversation to hand over.
    if (job.source.agent == AgentKind::zsh) return;
    bool isNew = false;
    // Comes after the checks on the source because it may start a console; a refused request
    // leaves none behind.
    const std::optional<QUuid> targetId = target(source, destination, account, isNew);
    if (!targetId) return;
    job.projectPath = *m_project.projectPath();
    job.target = *targetId;
    job.targetIsNew = isNew;
    job.orchestrator = orchestrator;

    showNotice(job.target, QStringLiteral("Writing the handoff brief…"));
    appendLog(job, Kind::info, QStringLiteral("Writing a handoff brief from ") + job.source.name + QStringLiteral("…"));
    // This callback is called without a check and must be set, unlike the preferences, the board
    // and the orchestrator log, which may be left empty.
    job.runner = m_calls.agentRunner();
    const std::shared_ptr<UserDefaults> defaults = m_calls.defaults ? m_calls.defaults() : nullptr;
    job.agent =
        defaults && brainAgentPreference(*defaults) == AgentKind::codex ? BrainAgent::codex : BrainAgent::claude;
    // Without a session id there is no transcript to look for, and the brief does without recent
    // turns.
    if (job.source.sessionId) {
        if (job.source.agent == AgentKind::claude)
            job.transcript = TranscriptDigest::findClaudeTranscript(*job.source.sessionId,
                                                                    m_calls.claudeProjectsDirectory());
        else
            job.transcript = CodexRollout::file(*job.source.sessionId, CodexRollout::defaultSessionsRoot());
    }
    job.projectToken = m_fleet.projectToken();

    // The id lets the finished brief find its own thread among several hand-offs under way.
    const quint64 jobId = ++m_nextJob;
    Handoffs* owner = this;
    // The result comes back as a queued call, so even a writer that finishes at once is handled
    // after its thread has been stored in the map.
    m_jobs.emplace(jobId, std::jthread([owner, jobId, job](std::stop_token stop) {
                       QString brief = writeBrief(job, stop);
                       // Joined before this object goes, so the owner is alive; the call runs on its thread.
                       QMetaObject::invokeMethod(
                           owner,
                           [owner, jobId, job, brief = std::move(brief)] { owner->briefWritten(jobId, job, brief); },
                           Qt::QueuedConnection);
                   }));
}

void Handoffs::briefWritten(quint64 jobId, const Job& job, const QString& brief) {
    // Erasing joins the thread, which has already posted its result and has nothing left to do.
    // The job belongs to the queued call, not to the map entry, so it stays valid below.
    m_jobs.erase(jobId);
    // Closed or another project opened meanwhile: the hand-off ends without a trace.
    if (m_fleet.projectToken() != job.projectToken) return;
    // The callback holds copies of job and brief, because the wait outlives this call.
    waitForHandoffTarget(job.target, job.targetIsNew,
                         [this, job, brief](bool ready) { deliverBrief(job, brief, ready); });
}

void Handoffs::waitForHandoffTarget(const QUuid& target, bool isNew, std::function<void(bool ready)> done) {
    new Wait(*this, target, isNew, isNew ? m_newTargetWait : m_existingTargetWait, std::move(done));
}

// Compares the token again, since the project may have changed during the wait, which by default
// lasts up to 20 seconds for a new target and 60 for an existing one.
void Handoffs::deliverBrief(const Job& job, const QString& brief, bool ready) {
    if (m_fleet.projectToken() != job.projectToken) return;
    const QString& source = job.source.name;
    const auto slot = m_slots.find(job.target);
    // With no slot there is no card to show a notice on, so only the log tells where the brief
    // went.
    if (slot == m_slots.end() || !slot->second.controller) {
        putOnClipboard(brief);
        appendLog(job, Kind::error,
                  QStringLiteral("The target of the brief from ") + source +
                      QStringLiteral(" has stopped — the brief is on your clipboard"));
        return;
    }
    ConsoleController& controller = *slot->second.controller;
    const QString target = controller.record().name;
    // Without Enter: the brief waits in the target's prompt for the user to read and send.
    const bool typed = ready && controller.sendPrompt(brief, false, PromptSender::submitDelay);
    // True only if the wait succeeded and the controller accepted the text; after a failed wait
    // nothing is typed.
    if (typed) {
        showNotice(job.target, QStringLiteral("Brief ready — press Enter to send"));
        // Without a board or a card the brief stays typed, and only selecting and focusing are
        // skipped.
        BoardControl* board = m_calls.board ? m_calls.board() : nullptr;
        if (ConsoleCardHandle* card = slot->second.card.get(); board && card) {
            board->selectCard(card);
            board->focusCard(card);
            board->refreshFocusIcons();
        }
        appendLog(job, Kind::sent,
                  QStringLiteral("Brief from ") + source + QStringLiteral(" is ready in ") + target +
                      QStringLiteral(" — press Enter there"));
        return;
    }
    // Asked again after the failure, so the reason fits the target's present state, not the one
    // the wait last saw.
    const std::optional<SendEligibility> eligibility = handoffEligibility(job.target);
    const std::optional<QString> phrase = eligibility ? eligibility->reason() : std::nullopt;
    const QString reason = phrase.value_or(QStringLiteral("cannot take it now"));
    putOnClipboard(brief);
    // The first matching case words the notice. A running target named "Api" that was not ready
    // and gives no reason yields "Api cannot take it now — the brief is on your clipboard".
    QString notice;
    if (ready)
        notice = QStringLiteral("Couldn't type the brief: ") + target + QLatin1Char(' ') + reason +
                 QStringLiteral(" — the brief is on your clipboard");
    else if (!controller.isRunning())
        notice = target + QStringLiteral(" has stopped — the brief is on your clipboard");
    else if (eligibility && eligibility->kind() == SendEligibility::Kind::draftPending)
        notice = target + QStringLiteral(" already has an unsent brief — this one is on your clipboard");
    else
        // The target's own reason: a paused console is not "still working".
        notice = target + QLatin1Char(' ') + reason + QStringLiteral(" — the brief is on your clipboard");
    showNotice(job.target, notice);
    appendLog(job, Kind::error,
              QStringLiteral("Couldn't type the brief from ") + source + QStringLiteral(" into ") + target +
                  QStringLiteral(" (") + reason + QStringLiteral("); it is on the clipboard"));
}

// Does nothing when the slot or its card is gone, so callers need not check first.
void Handoffs::showNotice(const QUuid& console, const QString& text) {
    const auto slot = m_slots.find(console);
    if (slot == m_slots.end()) return;
    if (ConsoleCardHandle* card = slot->second.card.get()) card->showNotice(text, noticeSeconds);
}

// A hand-off started without an orchestrator has no log to write to, and its lines are dropped.
void Handoffs::appendLog(const Job& job, Kind kind, const QString& text) {
    if (job.orchestrator && m_calls.appendOrchestratorLog) m_calls.appendOrchestratorLog(*job.orchestrator, kind, text);
}

}  // namespace mirvel
