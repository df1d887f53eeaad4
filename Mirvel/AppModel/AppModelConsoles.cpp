// Live consoles: a new console on a board, the live triple mounted for a stored record, its removal, the
// running and needs-you counts, and the environment every controller is given.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Agents/AgentLauncher.h"
#include "CobaltineKit/Agents/ClaudeLiveSessions.h"
#include "CobaltineKit/Agents/ClaudeStatusLineSettings.h"
#include "CobaltineKit/Agents/CodexRollout.h"
#include "CobaltineKit/Agents/TranscriptLocator.h"
#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/CardGeometry.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "CobaltineKit/Board/NameAllocator.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/AppModel/ConsoleColors.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include <QCoreApplication>
#include <QDateTime>

namespace mirvel {

using namespace cobaltine;

// This form reads the variables of the running process. consoleEnvironment uses the other one with
// m_environment, so that consoles follow the environment the model was given.
QString claudeProjectsDirectory() { return claudeProjectsDirectory(currentProcessEnvironment()); }

// The variable wins as soon as it is present, because presence is tested and not its text: set but
// empty, it still replaces the default directory.
QString claudeProjectsDirectory(const Environment& environment) {
    const auto found = environment.constFind(QStringLiteral("TQ_CLAUDE_PROJECTS_DIR"));
    if (found != environment.constEnd()) return found.value();
    return TranscriptLocator::defaultClaudeProjectsDir();
}

// ---- Spawn

namespace {

// A free place for a new card of `size`: around the centre of what `shown` (the board showing the workspace)
// shows, inside the part the chrome leaves uncovered; without one, around `near` or the board's origin.
QRectF placeNewCard(const Workspace& board, BoardControl* shown, const QSizeF& size,
                    const std::optional<QRectF>& near) {
    // The frames come from the stored records and not from mounted cards, so a place can also be
    // found on a board that isn't showing.
    QList<QRectF> frames;
    for (const ConsoleRecord& console : board.consoles) frames << console.frame.rect();
    // The last choice that applies wins: the origin (0, 0), then the middle of `near`, then the
    // middle of the view when a board is shown.
    QPointF centre = near ? near->center() : QPointF();
    std::optional<QRectF> usable;
    if (shown) {
        centre = shown->centerPoint();
        // A board not laid out yet shows nothing: no region to keep the card inside.
        const QRectF visible = shown->visibleRect();
        if (!visible.isEmpty())
            usable = BoardCamera::usableRect(visible, ChromeInsets::mainWindow(), shown->magnification());
    }
    // Clamping comes last, so the frame handed back has been fitted to the board's bounds whatever
    // place it was given around the centre.
    return BoardBounds::clamp(CardGeometry::place(frames, usable, size, centre), BoardBounds::rect());
}

}  // namespace

// The record goes into the workspace first, then it is mounted and started, then its card is shown
// and the workspace saved. Without an open project, a target workspace or a workspace of that id,
// nothing is created and the result is empty. Once the record is added the id is returned, even if
// the console was removed again while starting.
std::optional<QUuid> AppModel::spawnConsole(AgentKind agent, const std::optional<PermissionMode>& permissionMode,
                                            const std::optional<QUuid>& workspaceId, const std::optional<QRectF>& near,
                                            const ClaudeAccountSelection& claudeAccount) {
    if (!m_project->projectPath()) return std::nullopt;
    const std::optional<QUuid> target = workspaceId ? workspaceId : m_project->activeWorkspaceId();
    if (!target) return std::nullopt;
    const Workspace* board = workspace(*target);
    if (!board) return std::nullopt;
    // The target is known to be set here, so two empty values can't count as a match. The result
    // decides where the card goes and whether it is revealed at the end.
    const bool shown = target == m_project->activeWorkspaceId();

    QStringList taken;
    for (const ConsoleRecord& console : board->consoles) taken << console.name;
    const QSizeF size = cardSize(theme().prefs().board.cardSize);
    // On the board being shown the user's view decides and `near` is dropped. On any other board
    // there is no view to go by, so `near` is passed on.
    const QRectF frame = placeNewCard(*board, shown ? m_board.get() : nullptr, size, shown ? std::nullopt : near);

    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = agent;
    record.name = NameAllocator::nextName(taken);
    // The count is taken before the new record is appended: on a board with two consoles the third
    // one asks for colour 2.
    record.colorDot = consoleColorDot(board->consoles.size());
    record.frame = BoardRect::fromRect(frame);
    record.cwd = *m_project->projectPath();
    record.permissionMode = permissionMode;
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.lastState = ConsoleState::ready;
    // The choice is settled once and kept in the record, from the agent, practice mode and the
    // default account at this moment.
    record.claudeAccountId =
        claudeAccount.accountFor(agent, isPractice(), m_accounts->claudeAccounts().defaultAccountId());

    const QUuid id = record.id;
    int cardsOnBoard = 0;
    // The count is taken inside the edit, from the list that was just extended. The pointer
    // `board` is not read after this step, since the edit changes the workspace it points to.
    m_project->editWorkspace(*target, [&](Workspace& changed) {
        changed.consoles.append(record);
        cardsOnBoard = int(changed.consoles.size());
    });
    ConsoleSlot* slot = mount(record, *target);
    if (slot) {
        // The terminal gets its size before the agent starts, so that the first output is laid out
        // for the real card.
        slot->layoutAndResize();
        slot->controller->start(ConsoleController::StartMode::fresh);
    }
    // The slot may be gone by now if starting it ended in a removal.
    const auto mounted = m_slots->find(id);
    if (shown && mounted != m_slots->end()) {
        if (BoardControl* control = m_board.get()) {
            if (ConsoleCardHandle* card = mounted->second.card.get()) {
                control->reveal(card->boardFrame());
                control->selectCard(card);
                // While m_keyboardStays is not zero the new card is still revealed and selected,
                // but the keyboard focus stays where it is.
                if (m_keyboardStays == 0) control->focusCard(card);
            }
            control->refreshFocusIcons();
        }
    }
    // The workspace is fetched again because starting the console may have changed it. If the
    // console is already gone, the workspace is saved without it.
    if (const Workspace* saved = workspace(*target)) m_project->scheduleSave(*saved);
    m_slots->recount();
    if (onSignal) onSignal(BoardSignal{BoardSignal::Spawned{id, agent, cardsOnBoard}});
    return id;
}

// ---- Mount

ConsoleSlot* AppModel::mount(const ConsoleRecord& record, const QUuid& workspaceId) {
    // One live console per id.
    if (const auto mounted = m_slots->find(record.id); mounted != m_slots->end()) return &mounted->second;
    // Ownership moves into a shared pointer that is passed to the controller. The slot keeps only
    // a QPointer, which turns null when the host is destroyed and doesn't keep it alive.
    std::shared_ptr<TerminalHost> host(theme().makeTerminalHost(TerminalFront::boardItem).release());
    ViewHandle<ConsoleCardHandle> card;
    // Without a card factory the handle stays empty and the console is mounted with no card, which
    // is why each later use asks the handle first.
    if (m_cardFactory) card = m_cardFactory(host.get(), record.name, record.agent, dotColor(record.colorDot));
    if (ConsoleCardHandle* view = card.get()) {
        view->setBoardFrame(record.frame.rect());
        m_slots->adoptCard(card.object());
    }

    auto controller =
        std::make_shared<ConsoleController>(record, consoleEnvironment(), m_spawner, host, m_matcher, m_slots->retiring());
    ConsoleSlot& slot = (*m_slots)[record.id];
    slot = ConsoleSlot{controller, card, QPointer<TerminalHost>(host.get()), workspaceId};
    wireConsole(record.id, slot);
    m_accounts->refreshAccountLabel(record.id);

    const QRectF fitted = BoardBounds::clamp(record.frame.rect(), BoardBounds::rect());
    // A stored frame that already fits causes no move. Otherwise card and controller both get the
    // fitted frame, so that the two agree.
    if (fitted != record.frame.rect()) {
        if (ConsoleCardHandle* view = card.get()) view->setBoardFrame(fitted);
        controller->move(record.frame.withRect(fitted));
    }
    // Cards of other workspaces are added as well; the second argument says whether this one
    // belongs to the active workspace.
    if (BoardControl* board = m_board.get())
        if (ConsoleCardHandle* view = card.get()) board->addCard(view, workspaceId == m_project->activeWorkspaceId());
    // The slot is looked up again and not taken from the reference above, as the calls in between
    // may have removed it. The caller gets null in that case.
    const auto found = m_slots->find(record.id);
    return found == m_slots->end() ? nullptr : &found->second;
}

// ---- Removal

void AppModel::removeConsole(const QUuid& id) {
    // An id without a slot is ignored, so a second removal of the same console does nothing.
    const auto found = m_slots->find(id);
    if (found == m_slots->end()) return;
    // The copy shares ownership of the controller, which therefore outlives the erase below until
    // it is handed over to retire.
    ConsoleSlot slot = found->second;
    const QUuid workspaceId = slot.workspaceId;
    if (slot.controller) slot.controller->stop();
    if (BoardControl* board = m_board.get())
        if (ConsoleCardHandle* card = slot.card.get()) board->removeCard(card);
    m_slots->erase(id);
    if (m_resumeOffers.contains(id)) {
        QHash<QUuid, QString> offers = m_resumeOffers;
        offers.remove(id);
        setResumeOffers(offers);
    }
    m_accounts->forget(id);
    // Callbacks of this console may be running further up the stack: its objects go once they are done.
    m_slots->retire(slot.card.object(), std::move(slot.controller));

    // The record goes only after the live parts. A save is scheduled only if the edit reports
    // success and the workspace can still be found.
    if (m_project->editWorkspace(workspaceId,
                      [&](Workspace& w) { w.consoles.removeIf([&](const ConsoleRecord& r) { return r.id == id; }); })) {
        if (const Workspace* saved = workspace(workspaceId)) m_project->scheduleSave(*saved);
    }
    // This has to follow the edit above: the teams are refitted from the records, and the removed
    // console must no longer be among them.
    fleetConsoleRemoved(id, workspaceId);
    m_slots->recount();
}

// ---- Environment

ConsoleEnvironment AppModel::consoleEnvironment() {
    // In practice mode the prepared environment is returned as it is, and nothing below is
    // consulted.
    if (m_practice) return m_practice->consoleEnvironment;
    ConsoleEnvironment env;
    env.socketPath = m_relay ? m_project->store()->socketURL() : QString();
    env.claudeSettingsPath = m_project->store()->claudeSettingsURL();
    env.baseEnvironment = m_environment;
    env.searchPath = m_searchPath.value_or(QString());
    env.codexSessionsRoot = CodexRollout::defaultSessionsRoot();
    env.claudeSessionsDir = ClaudeLiveSessions::defaultDirectory();
    env.claudeProjectsDir = claudeProjectsDirectory(m_environment);
    env.resumeFailureWindow = 8.0;
    env.claudeBinary = AgentLauncher::program(AgentKind::claude, m_environment);
    env.codexBinary = AgentLauncher::program(AgentKind::codex, m_environment);
    // The store is shared and safe from any thread; missing keys read false.
    std::shared_ptr<UserDefaults> defaults = theme().defaults();
    // The lambda shares ownership of the settings store and reads it on each call, so a changed
    // setting counts without a new environment. A plain shell is refused whatever the settings
    // say.
    env.allowsAutoApprove = [defaults](AgentKind agent) {
        if (!defaults) return false;
        switch (agent) {
        case AgentKind::claude: return defaults->get<bool>(QStringLiteral("allowClaudeBypass")).value_or(false);
        case AgentKind::codex: return defaults->get<bool>(QStringLiteral("allowCodexYolo")).value_or(false);
        case AgentKind::zsh: return false;
        }
        return false;
    };
    QPointer<AppModel> self(this);
    env.claudeCredential = [self](const QUuid& accountId) {
        // Asked on the main thread when a console starts; a model gone meanwhile has no accounts.
        return self ? self->accounts().claudeCredential(accountId) : ClaudeCredentialLookup::removed();
    };
    // The path of the user's file is worked out once, while the status line itself is resolved
    // anew for each folder asked about.
    const QString userSettings = ClaudeStatusLineSettings::userSettingsFile(m_environment);
    env.ownerStatusLine = [userSettings](const QString& folder) {
        return ClaudeStatusLineSettings::resolve(folder, userSettings);
    };
    return env;
}

}  // namespace mirvel
