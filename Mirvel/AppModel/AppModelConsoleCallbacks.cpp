// What a mounted console's host, controller and card do when they call back: typing and replies into the
// controller, a changed record into the card and the stored workspace, and the card's buttons and gestures.
// Every callback holds the model and the objects it acts on weakly and does nothing once they are gone.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/AppModel/Handoffs.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/AppModel/TeamsModel.h"

#include <QApplication>

namespace mirvel {

using namespace cobaltine;

namespace {

// Routes terminal input into the controller, and the controller's changes out to the card and the
// stored workspace. A change runs refreshCard, which updates the card, has consoleStateChanged
// copy the live record into the workspace and schedule a save, and then passes the controller on
// for its stop failures. Card gestures mostly come back with a console id, which is looked up in
// m_slots before anything is done. Restarting a console in mid-turn or closing a running one asks
// first, and the question runs an event loop in which the slot may vanish.
constexpr double consoleNoticeSeconds = 6;

}  // namespace

// ---- Wiring

void AppModel::wireConsole(const QUuid& id, ConsoleSlot& slot) {
    // The slot's controller must be set by now, as it is dereferenced below without a test. Host
    // and card may be missing; their wiring is then skipped.
    wireHost(id, slot);
    QPointer<AppModel> self(this);
    const std::weak_ptr<ConsoleController> weak = slot.controller;
    ConsoleController& controller = *slot.controller;
    // The controller passes itself to its callbacks, so none of them captures it. A shared pointer
    // to it stored in its own callback would keep it alive for good.
    controller.onChange = [self](ConsoleController& changed) {
        if (self) self->refreshCard(changed);
    };
    controller.onNeedsYou = [self](ConsoleController& waiting) {
        if (self) self->consoleNeedsYou(waiting);
    };
    controller.onFinished = [self, id](ConsoleController& finished, ConsoleState previous) {
        if (!self) return;
        // The previous state comes with the call, while the present one is read from the
        // controller, so the parts are told both ends of the change.
        const ConsoleState now = finished.status().state;
        self->tellParts([&](ModelPart& part) { part.consoleFinished(id, previous, now); });
    };
    const ViewHandle<ConsoleCardHandle> card = slot.card;
    controller.onNotice = [card](const QString& text) {
        if (ConsoleCardHandle* view = card.get()) view->showNotice(text, consoleNoticeSeconds);
    };

    ConsoleCardHandle* view = card.get();
    // Without a card the controller's callbacks above are still in place, so its state goes on
    // reaching the stored workspace.
    if (!view) return;
    ConsoleCardCallbacks calls;
    calls.onSelect = [self, card] {
        if (self && self->m_board && card) self->m_board->selectCard(card.get());
    };
    // Moving and resizing share frameChanged; the last argument tells them apart and decides which
    // signal is sent.
    calls.onMoved = [self, id](const QRectF& frame) {
        if (self) self->frameChanged(id, frame, true);
    };
    calls.onResized = [self, id](const QRectF& frame) {
        if (self) self->frameChanged(id, frame, false);
    };
    calls.onPauseToggle = [weak] {
        const std::shared_ptr<ConsoleController> live = weak.lock();
        if (!live) return;
        // The state is read at the moment of the click, so the toggle acts on what the controller
        // is now, not on what the card last showed.
        if (live->isPaused())
            live->unpause();
        else
            live->pause();
    };
    calls.isPausedProvider = [weak] {
        const std::shared_ptr<ConsoleController> live = weak.lock();
        // A controller that is gone reads as not paused.
        return live && live->isPaused();
    };
    calls.onRename = [weak](const QString& name) {
        // Stored as passed; the change road saves it even when unchanged.
        if (const std::shared_ptr<ConsoleController> live = weak.lock()) live->rename(name);
    };
    calls.onRestart = [self, id] {
        if (self) self->restartConsole(id);
    };
    calls.onDuplicate = [self, id] {
        if (self) self->duplicateConsole(id);
    };
    calls.onClose = [self, id] {
        if (self) self->closeConsole(id);
    };
    calls.onSpawnRequest = [self](AgentKind agent) {
        if (self) self->spawnConsole(agent);
    };
    calls.handoffTargets = [self, id] { return self ? self->handoffTargets(id) : QList<CardHandoffTarget>(); };
    // In practice mode the callbacks in this block stay unset, so a hand-off or an account switch
    // can't start from the card; handoffTargets above is still given.
    if (!isPractice()) {
        calls.onHandoff = [self, id](const ResolvedHandoffDestination& destination) {
            if (self)
                self->handoffs().startHandoff(id, destination, ClaudeAccountSelection::defaultAccount(), std::nullopt);
        };
        // A new Claude target on a chosen account, offered only once the user has accounts of their own.
        calls.handoffClaudeAccounts = [self] {
            if (!self || self->accounts().claudeAccounts().otherChoices(std::nullopt).isEmpty())
                return QList<ClaudeAccountChoice>();
            return self->accounts().claudeAccounts().choices();
        };
        calls.onHandoffToClaudeAccount = [self, id](const std::optional<QUuid>& accountId) {
            // A null id is passed on as a specific choice, unlike the plain hand-off above, which
            // asks for the default account.
            if (self)
                self->handoffs().startHandoff(id, ResolvedHandoffDestination::newConsole(AgentKind::claude),
                                              ClaudeAccountSelection::specific(accountId), std::nullopt);
        };
        calls.continueTargets = [self, id] {
            return self ? self->accounts().continueTargets(id) : QList<ClaudeAccountChoice>();
        };
        calls.onContinueOn = [self, id](const std::optional<QUuid>& accountId) {
            if (self) self->accounts().switchClaudeAccount(id, accountId);
        };
    }
    // The callbacks are moved into the card here, so any new one has to be assigned before this
    // line.
    view->setCallbacks(std::move(calls));
}

void AppModel::wireHost(const QUuid& id, ConsoleSlot& slot) {
    TerminalHost* host = slot.host.data();
    if (!host) return;
    QPointer<AppModel> self(this);
    const std::weak_ptr<ConsoleController> weak = slot.controller;
    host->onInput = [self, weak, id](const QByteArray& bytes) {
        const std::shared_ptr<ConsoleController> live = weak.lock();
        if (!live) return;
        live->userInput(bytes);
        // Sent after the controller has had the bytes, and once per chunk however many carriage
        // returns it holds: "ls" alone sends nothing, while "ls\r" and a paste of three lines in
        // one chunk send one signal each.
        if (bytes.contains('\r') && self && self->onSignal) self->onSignal(BoardSignal{BoardSignal::Submitted{id}});
    };
    // Terminal replies go to the child as they are; they are not typing.
    host->onReply = [weak](const QByteArray& bytes) {
        if (const std::shared_ptr<ConsoleController> live = weak.lock()) live->sendReply(bytes);
    };
    host->onResize = [weak](PTYSize size) {
        if (const std::shared_ptr<ConsoleController> live = weak.lock()) live->resize(size);
    };
    host->onProgramStatus = [weak](const ProgramStatusUpdate& update) {
        if (const std::shared_ptr<ConsoleController> live = weak.lock())
            live->handle(StatusEvent::programStatus(update));
    };
    host->onNotification = [weak](const TerminalNotification& notification) {
        if (const std::shared_ptr<ConsoleController> live = weak.lock())
            live->handle(StatusEvent::notification(notification));
    };
    host->onBell = [self, id] {
        if (self) self->bell(id);
    };
    // What is typed on the user's behalf is pasted only while the program has bracketed paste on.
    host->onBracketedPaste = [weak](bool on) {
        if (const std::shared_ptr<ConsoleController> live = weak.lock()) live->setBracketedPaste(on);
    };
    // The callback above reports later changes; the mode the host is already in has to be copied
    // once, or the controller would not know of it until the next change.
    if (slot.controller) slot.controller->setBracketedPaste(host->bracketedPaste());
}

void AppModel::bell(const QUuid& id) {
    const auto found = m_slots->find(id);
    if (found == m_slots->end()) return;
    switch (theme().prefs().terminal.bell) {
    case BellStyle::sound: QApplication::beep(); break;
    case BellStyle::flash:
        // The flash is left out while this terminal has the focus.
        if (ConsoleCardHandle* card = found->second.card.get())
            if (!card->terminalHasFocus()) card->flashBell();
        break;
    case BellStyle::off: break;
    }
}

// ---- State into the card and the stored workspace

void AppModel::refreshCard(ConsoleController& controller) {
    const auto found = m_slots->find(controller.record().id);
    if (found != m_slots->end()) {
        if (ConsoleCardHandle* card = found->second.card.get()) {
            // The reason a resume is unavailable takes precedence over the status detail. With
            // neither, the card gets no text.
            const std::optional<QString> text = controller.resumeUnavailableReason()
                                                    ? controller.resumeUnavailableReason()
                                                    : controller.status().detail;
            card->showState(controller.status().state, text, controller.isPaused());
            if (card->name() != controller.record().name) card->setName(controller.record().name);
        }
    }
    // Outside the card test on purpose of storage: a console without a card still has its record
    // stored.
    consoleStateChanged(controller);
    // May run on every change, because handleStopFailure itself drops a failure it has already
    // reacted to.
    m_accounts->handleStopFailure(controller);
}

void AppModel::consoleStateChanged(ConsoleController& controller) {
    const ConsoleRecord& record = controller.record();
    const auto found = m_slots->find(record.id);
    if (found == m_slots->end()) return;
    const QUuid workspaceId = found->second.workspaceId;
    const Workspace* stored = workspace(workspaceId);
    if (!stored) return;
    const auto old = std::find_if(stored->consoles.cbegin(), stored->consoles.cend(),
                                  [&](const ConsoleRecord& r) { return r.id == record.id; });
    if (old == stored->consoles.cend()) return;
    // Copied before the edit, which overwrites the stored record with the live one; read
    // afterwards, the two states would be equal and no change would be seen.
    const ConsoleState before = old->lastState;
    m_project->editWorkspace(workspaceId, [&](Workspace& w) {
        for (ConsoleRecord& r : w.consoles) {
            if (r.id != record.id) continue;
            // The whole record is replaced, so a new name, frame or account is stored along with
            // the state.
            r = record;
            break;
        }
    });
    fleetConsoleStateChanged(controller);
    // A rename alone is stored and saved without a log line or signal; going from working to
    // needsYou produces both.
    if (before != record.lastState) {
        qCInfo(logStatus, "%s %s", qUtf8Printable(record.name), qUtf8Printable(rawValue(record.lastState)));
        if (onSignal) onSignal(BoardSignal{BoardSignal::Status{record.id, record.lastState}});
    }
    // Looked up again so that the save is given the workspace as it stands after the edit, not the
    // pointer taken before it.
    if (const Workspace* saved = workspace(workspaceId)) m_project->scheduleSave(*saved);
    m_slots->recount();
}

// ---- The card's actions

void AppModel::restartConsole(const QUuid& id) {
    const auto found = m_slots->find(id);
    if (found == m_slots->end() || !found->second.controller) return;
    // Shared ownership keeps the controller alive through the question, even if its slot is
    // removed meanwhile.
    const std::shared_ptr<ConsoleController> controller = found->second.controller;
    const ConsoleState state = controller->status().state;
    if (state == ConsoleState::working || state == ConsoleState::needsYou) {
        const QString message =
            QStringLiteral("Restart ") + controller->record().name + QStringLiteral("? Its current turn will stop.");
        if (!confirm(message, QStringLiteral("Restart"))) return;
        // The question ran an event loop: the console may have been closed meanwhile.
        if (!m_slots->count(id)) return;
    }
    // A fresh start declines any resume offer of the console: its toast goes and the pending resume with it.
    if (m_resumeOffers.contains(id)) dismissResumeOffer(id);
    controller->start(ConsoleController::StartMode::fresh);
}

void AppModel::closeConsole(const QUuid& id) {
    const auto found = m_slots->find(id);
    if (found == m_slots->end() || !found->second.controller) return;
    const std::shared_ptr<ConsoleController> controller = found->second.controller;
    // Asks whenever the process runs, not just in mid-turn as a restart does, since closing ends
    // the process itself. A console whose process has ended closes at once.
    if (controller->isRunning()) {
        const QString message =
            QStringLiteral("Close ") + controller->record().name + QStringLiteral("? The process will stop.");
        if (!confirm(message, QStringLiteral("Close"))) return;
    }
    removeConsole(id);
}

void AppModel::duplicateConsole(const QUuid& id) {
    const auto found = m_slots->find(id);
    if (found == m_slots->end() || !found->second.controller) return;
    const QUuid workspaceId = found->second.workspaceId;
    if (!workspace(workspaceId)) return;
    const ConsoleRecord& source = found->second.controller->record();
    std::optional<PermissionMode> mode = source.permissionMode;
    // Bypass is not simply inherited: the copy keeps it only while the preference for that agent
    // is on. A Claude console in bypass with allowClaudeBypass unset is duplicated in the default
    // mode; other modes are copied unchanged.
    if (mode == PermissionMode::bypassPermissions) {
        const std::shared_ptr<UserDefaults> defaults = theme().defaults();
        const auto allowed = [&](const char* key) {
            // Missing defaults and an unset key both count as not allowed.
            return defaults && defaults->get<bool>(QString::fromLatin1(key)).value_or(false);
        };
        // Agent and key are tested together, so allowing bypass for Claude doesn't allow it for
        // Codex.
        const bool keep = (source.agent == AgentKind::claude && allowed("allowClaudeBypass")) ||
                          (source.agent == AgentKind::codex && allowed("allowCodexYolo"));
        if (!keep) mode = PermissionMode::defaultMode;
    }
    QRectF near = source.frame.rect();
    // The card's frame on the board is preferred, with the recorded one as the fallback when there
    // is no card.
    if (ConsoleCardHandle* card = found->second.card.get()) near = card->boardFrame();
    // The source's account is passed as a specific choice even when it is null, so the copy
    // doesn't fall to the default selection instead.
    spawnConsole(source.agent, mode, workspaceId, near, ClaudeAccountSelection::specific(source.claudeAccountId));
}

void AppModel::frameChanged(const QUuid& id, const QRectF& frame, bool moved) {
    const auto found = m_slots->find(id);
    if (found != m_slots->end() && found->second.controller)
        found->second.controller->move(found->second.controller->record().frame.withRect(frame));
    // Called for a resize too, with moved false, and after the controller has been given its new
    // frame.
    m_teams->regroupAfterMove(id, moved);
    if (!onSignal) return;
    if (moved)
        onSignal(BoardSignal{BoardSignal::Moved{id}});
    else
        onSignal(BoardSignal{BoardSignal::Resized{id}});
}

QList<CardHandoffTarget> AppModel::handoffTargets(const QUuid& id) const {
    QList<CardHandoffTarget> targets;
    const auto found = m_slots->find(id);
    if (found == m_slots->end()) return targets;
    const Workspace* board = workspace(found->second.workspaceId);
    if (!board) return targets;
    // Targets come from the console's own workspace, in stored order. The console itself is left
    // out, and so are zsh consoles.
    for (const ConsoleRecord& console : board->consoles)
        if (console.id != id && console.agent != AgentKind::zsh) targets.append({console.id, console.name});
    return targets;
}

// ---- Needs-you attention

void AppModel::consoleNeedsYou(ConsoleController& controller) {
    if (isPractice()) return;
    // When isApplicationActive is set, its answer replaces Qt's application state.
    const bool active =
        isApplicationActive ? isApplicationActive() : QGuiApplication::applicationState() == Qt::ApplicationActive;
    // No alert is raised while the application is in front, or when nobody has set a handler for
    // it.
    if (active || !onNeedsYouAlert) return;
    const ConsoleRecord& record = controller.record();
    NeedsYouAlert alert;
    alert.consoleId = record.id;
    alert.title = record.name + QStringLiteral(" needs you");
    // Without a status detail the body falls back to the agent's display name, so it isn't left
    // without text.
    alert.body = controller.status().detail.value_or(displayName(record.agent));
    onNeedsYouAlert(alert);
}

}  // namespace mirvel
