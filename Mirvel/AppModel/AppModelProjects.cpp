// Opening and closing a project: the deferred open, copies dropped, resume offers worked out, the consoles
// mounted and relaunched, and the close that asks about running consoles first.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Agents/CodexRollout.h"
#include "CobaltineKit/Agents/TranscriptLocator.h"
#include "CobaltineKit/Base/CountPhrase.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Base/StartupTrace.h"
#include "CobaltineKit/Console/ResumePlanner.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace mirvel {

using namespace cobaltine;

// Takes a project from a path to running consoles and back. openProject waits for the search path,
// then openProjectNow closes the current project, loads the boards, drops duplicates and works out
// resume offers. Cards are mounted before a board is selected, and consoles start only after that.
// closeProject goes the other way: it asks, saves, unmounts each console and then empties the
// project state. The practice board opens through the same path.
QString AppModel::missingProjectNotice(const QString& path) {
    return QStringLiteral("The project folder is missing: ") + path +
           QStringLiteral(". Its boards are kept; consoles can't start until it is back.");
}

// Only builds the text; the caller sets it. An absent or empty notice adds no separator.
QString AppModel::noticeJoined(const QString& text) const {
    if (m_notice && !m_notice->isEmpty()) return *m_notice + QStringLiteral(" · ") + text;
    return text;
}

// With the search path known, the project opens at once; until then the request is parked and this
// method is called again later.
void AppModel::openProject(const QString& path) {
    if (m_handingOver) return;
    if (!m_searchPath) {
        // Consoles need the login shell's search path; a later request replaces this one.
        m_pendingProject = path;
        QPointer<AppModel> self(this);
        resolvedSearchPath(this, [self, path](const QString&) {
            // Ask for A and then B while waiting, and A's callback finds B pending and stops.
            // Asking for A twice opens it once, because the first callback clears the pending
            // path.
            if (!self || self->m_pendingProject != path) return;
            self->m_pendingProject.reset();
            self->openProject(path);
        });
        return;
    }
    // Forgets a request still waiting, so its callback can't replace this project later.
    m_pendingProject.reset();
    openProjectNow(path);
}

void AppModel::openProjectNow(const QString& path) {
    // When the user declines to close, the current project stays open and nothing of the new one
    // has been touched.
    if (!closeProject()) return;
    m_project->setProjectPath(path);
    StartupTrace::step("open project");
    // Read before the list is rewritten (on the store's writer; the entry keeps what it remembers), so nothing
    // here waits for that write.
    const std::optional<QUuid> remembered = m_project->store()->lastWorkspaceId(path);
    m_project->store()->noteOpenedAside(path, QDateTime::currentDateTimeUtc());
    StartupTrace::step("noted opened");
    WorkspaceStore::LoadResult loaded = m_project->store()->load(path);
    StartupTrace::step("loaded");

    // A folder that moved away keeps its boards; its consoles fail to start, each saying why.
    bool noticeIsFresh = false;
    if (!QFileInfo(path).isDir()) {
        qCWarning(logStorage) << "The project folder is missing:" << path;
        setNotice(missingProjectNotice(path));
        // Marks the notice as belonging to this opening, so the next message is joined to it; a
        // notice left from earlier is replaced instead.
        noticeIsFresh = true;
    }
    if (!loaded.quarantined.isEmpty()) {
        QStringList names;
        for (const QString& file : loaded.quarantined) names << QFileInfo(file).fileName();
        const QString text =
            QStringLiteral("A damaged workspace file was set aside: ") + names.join(QStringLiteral(", "));
        setNotice(noticeIsFresh ? noticeJoined(text) : text);
    }
    KeptWorkspaces kept = dropDuplicateWorkspaces(loaded.workspaces);
    if (!kept.dropped.isEmpty())
        setNotice(noticeJoined(QStringLiteral("Skipped duplicates (a copied workspace file?): ") +
                               kept.dropped.join(QStringLiteral(", "))));
    // At least one workspace exists from here on, which the fallback to the first one below relies
    // on.
    if (kept.kept.isEmpty()) kept.kept.append(Workspace::create(QStringLiteral("Workspace 1"), path));
    m_project->setWorkspaces(kept.kept);

    QHash<QUuid, QString> offers;
    const ResumePlanner::ConversationTest test = [this](AgentKind agent, const QString& sessionId) {
        return transcriptExists(agent, sessionId);
    };
    for (const Workspace& workspace : m_project->workspaces()) {
        const QHash<QUuid, QString> found = ResumePlanner::offers(workspace, test);
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            if (!offers.contains(it.key())) offers.insert(it.key(), it.value());
    }
    setResumeOffers(offers);
    StartupTrace::step("offers");
    // An offer accepted in the project before must not count towards this one's report that all
    // were resumed.
    m_acceptedSinceOffers = false;

    // No workspace is active yet: every card waits off the canvas until the chosen board is shown.
    const QList<Workspace> boards = m_project->workspaces();
    for (const Workspace& workspace : boards)
        for (const ConsoleRecord& record : workspace.consoles) mount(record, workspace.id);

    StartupTrace::step("mounted");
    const std::optional<QUuid> initial = WorkspaceSelection::initial(m_project->workspaces(), remembered);
    selectWorkspace(initial.value_or(m_project->workspaces().first().id));

    StartupTrace::step("selected");
    // The ids are gathered first, because starting a console can run callbacks that change the
    // slots. relaunchRestored looks each id up again and passes over one that has gone.
    QList<QUuid> mounted;
    for (const auto& [id, slot] : *m_slots) mounted.append(id);
    for (const QUuid& id : mounted) relaunchRestored(id);
    StartupTrace::step("relaunched");
    fleetProjectOpened();
    m_slots->recount();

    if (!m_resumeOffers.isEmpty() && onSignal)
        onSignal(BoardSignal{BoardSignal::ResumeOffered{int(m_resumeOffers.size())}});
    StartupTrace::step("project open");
}

// Keeps one workspace per id and one console per id across all kept workspaces; the names of the
// rest go into dropped for the notice.
AppModel::KeptWorkspaces AppModel::dropDuplicateWorkspaces(const QList<Workspace>& workspaces) {
    QHash<QUuid, qsizetype> chosen;
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        const auto found = chosen.constFind(workspaces[i].id);
        // The latest save wins and a tie keeps the earlier entry: copies saved at 10:00, 10:05 and
        // 10:05 leave the second one.
        if (found == chosen.constEnd() || workspaces[i].savedAt > workspaces[*found].savedAt)
            chosen.insert(workspaces[i].id, i);
    }
    KeptWorkspaces result;
    QSet<QUuid> seenConsoles;
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        // Dropped copies are passed over before their consoles are looked at, so these don't claim
        // ids from the workspace that was kept.
        if (chosen.value(workspaces[i].id) != i) {
            result.dropped << workspaces[i].name;
            continue;
        }
        Workspace workspace = workspaces[i];
        QList<ConsoleRecord> consoles;
        for (const ConsoleRecord& console : workspace.consoles) {
            // The first workspace in list order keeps a console that appears in two.
            if (seenConsoles.contains(console.id)) {
                result.dropped << console.name;
                continue;
            }
            seenConsoles.insert(console.id);
            consoles.append(console);
        }
        workspace.consoles = consoles;
        result.kept.append(workspace);
    }
    return result;
}

// False only when the user declines; with no project open there is nothing to close and the answer
// is true.
bool AppModel::closeProject() {
    if (!m_project->projectPath()) return true;
    int running = 0;
    for (const auto& [id, slot] : *m_slots)
        if (slot.controller && slot.controller->isRunning()) ++running;
    if (running > 0) {
        const QString question = countPhrase(running, QStringLiteral("console"), QStringLiteral("consoles")) +
                                 QStringLiteral(" running. Close the project?");
        if (!confirm(question, QStringLiteral("Close"))) return false;
    }
    // Pending saves are written while the workspaces and the project path are still in place.
    m_project->saver().flush();
    // unmount erases from the slots, so the loop runs over a copy of the ids.
    QList<QUuid> mounted;
    for (const auto& [id, slot] : *m_slots) mounted.append(id);
    for (const QUuid& id : mounted) unmount(id);
    fleetProjectClosed();
    m_slots->clear();
    m_project->setWorkspaces({});
    m_project->setActiveWorkspaceId(std::nullopt);
    m_project->setProjectPath(std::nullopt);
    setResumeOffers({});
    m_slots->recount();
    return true;
}

void AppModel::unmount(const QUuid& id) {
    const auto found = m_slots->find(id);
    if (found == m_slots->end()) return;
    // Copied out before the erase: the copy keeps the controller alive through the shutdown, while
    // a callback that looks the console up finds it gone.
    ConsoleSlot slot = found->second;
    m_slots->erase(found);
    m_accounts->forget(id);
    if (slot.controller) {
        slot.controller->stop();
        // The retired controller may live on for a while; without its handlers it no longer
        // reaches the model.
        slot.controller->onChange = nullptr;
        slot.controller->onNeedsYou = nullptr;
        slot.controller->onFinished = nullptr;
        slot.controller->onNotice = nullptr;
    }
    if (BoardControl* board = m_board.get())
        if (ConsoleCardHandle* card = slot.card.get()) board->removeCard(card);
    // A callback of this console may be running further up the stack: its card and controller go after it.
    m_slots->retire(slot.card.object(), std::move(slot.controller));
}

// The override answers first, and practice counts every conversation as present without looking on
// disk.
bool AppModel::transcriptExists(AgentKind agent, const QString& sessionId) const {
    if (transcriptExistsOverride) return transcriptExistsOverride(sessionId);
    if (m_practice) return true;
    return TranscriptLocator::hasTranscript(agent, sessionId, claudeProjectsDirectory(m_environment),
                                            CodexRollout::defaultSessionsRoot());
}

void AppModel::adoptSearchPath(const QString& path) {
    // An empty path is ignored, so openProject keeps treating the search path as unknown.
    if (m_practice || path.isEmpty()) return;
    m_searchPath = path;
}

// ---- The practice board

std::optional<PracticeRoles> AppModel::openPracticeBoard() {
    if (!m_practice) return std::nullopt;
    openProject(QDir(m_practice->root).filePath(QStringLiteral("project")));
    const struct {
        AgentKind agent;
        const char* name;
    } seats[] = {
        {AgentKind::claude, "practice-claude"}, {AgentKind::codex, "practice-codex"}, {AgentKind::zsh, "practice-zsh"}};
    // Filled in the order of seats, which the renaming and the returned roles both rely on: ids[0]
    // is the Claude console, ids[1] Codex and ids[2] the shell.
    QList<QUuid> ids;
    for (const auto& seat : seats) {
        const std::optional<QUuid> id = spawnConsole(seat.agent, std::nullopt, std::nullopt, std::nullopt,
                                                     ClaudeAccountSelection::defaultAccount());
        // The roles need all three consoles, so one that fails to start ends the setup without a
        // result.
        if (!id) return std::nullopt;
        ids.append(*id);
    }
    for (qsizetype i = 0; i < ids.size(); ++i) renameConsole(ids[i], QString::fromLatin1(seats[i].name));
    if (BoardControl* board = m_board.get()) {
        if (board->isInWindow())
            board->focusBoard();
        else
            board->refreshFocusIcons();
    }
    return PracticeRoles{ids[0], ids[1], ids[2]};
}

void AppModel::endPractice() {
    if (!m_practice) return;
    closeProject();
    if (BoardControl* board = m_board.get()) board->removeMonitors();
}

}  // namespace mirvel
