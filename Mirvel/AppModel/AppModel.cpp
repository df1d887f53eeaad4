#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceSaveAction.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/BoardLayout.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/TeamsModel.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <chrono>

namespace mirvel {

using namespace cobaltine;

// ---- Construction

std::shared_ptr<WorkspaceStore> AppModel::makeWorkspaceStore() {
    const QString root =
        WorkspaceStore::resolveRoot(WorkspaceStore::bundleIdentifier(), QProcessEnvironment::systemEnvironment(),
                                    WorkspaceStore::applicationSupportFolder(), &WorkspaceStore::logLegacyMoveFailure);
    return std::make_shared<WorkspaceStore>(root);
}

QString AppModel::helperPath() { return helperPath(QCoreApplication::applicationDirPath()); }

QString AppModel::helperPath(const QString& executableFolder) {
    const QDir folder(executableFolder);
    const QString beside = folder.filePath(QStringLiteral("tq-hook"));
    if (QFileInfo(beside).isFile()) return beside;
    return QDir::cleanPath(folder.filePath(QStringLiteral("../libexec/mirvel/tq-hook")));
}

AppModel::AppModel(std::shared_ptr<WorkspaceStore> store, Setup setup, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_practice(std::move(setup.practice)),
      m_environment(setup.environment ? std::move(*setup.environment) : currentProcessEnvironment()),
      m_helperPath(std::move(setup.helperPath)), m_theme(setup.theme), m_fleet(new FleetState(this)),
      m_matcher(std::make_shared<RolloutMatcher>()), m_retiring(std::make_shared<ConsoleController::RetiringSet>()),
      m_self(this) {
    Q_ASSERT(m_store);
    if (m_practice) {
        // A practice model that could write outside its sandbox would touch the user's real boards.
        if (!m_practice->contains(m_store->root()))
            qFatal("The practice board's data folder %s lies outside its sandbox %s", qPrintable(m_store->root()),
                   qPrintable(m_practice->root));
        m_searchPath = m_practice->binFolder();
    }
    m_spawner = setup.spawner ? std::move(setup.spawner) : std::make_shared<RealPTYSpawner>();
    QPointer<AppModel> self(this);
    m_saver = std::make_unique<DebouncedSaver>(
        std::chrono::milliseconds(saveDelayMs),
        workspaceSaveAction(QPointer<QObject>(this), m_store, [self](const QString& notice) {
            if (self) self->setNotice(notice);
        }));
    m_accounts = std::make_unique<ConsoleAccounts>(*this, std::move(setup.secrets), std::move(setup.clock));
    m_teams = std::make_unique<TeamsModel>(*this);
    m_layout = std::make_unique<BoardLayout>(*this);
    if (setup.searchPathLookup && !m_practice) watchSearchPathLookup(std::move(*setup.searchPathLookup));
}

AppModel::~AppModel() {
    // Controllers retire their children into the shared set. The cards are the model's: each goes before its
    // controller, which takes the terminal host with it.
    releaseRetired();
    for (const QPointer<QObject>& card : std::as_const(m_ownedCards)) delete card.data();
    m_slots.clear();
    if (m_relay) m_relay->stop();
}

ThemeStore& AppModel::theme() {
    if (!m_theme) m_theme = &ThemeStore::shared();
    return *m_theme;
}

// ---- Observed state

void AppModel::setProjectPath(const std::optional<QString>& path) {
    if (m_projectPath == path) return;
    m_projectPath = path;
    Q_EMIT projectPathChanged();
}

void AppModel::setWorkspaces(const QList<Workspace>& workspaces) {
    if (m_workspaces == workspaces) return;
    m_workspaces = workspaces;
    Q_EMIT workspacesChanged();
}

void AppModel::setActiveWorkspaceId(const std::optional<QUuid>& id) {
    if (m_activeWorkspaceId == id) return;
    m_activeWorkspaceId = id;
    Q_EMIT activeWorkspaceIdChanged();
}

const Workspace* AppModel::workspace(const QUuid& id) const {
    for (const Workspace& candidate : m_workspaces)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

void AppModel::setLiveCount(int count) {
    if (m_liveCount == count) return;
    m_liveCount = count;
    Q_EMIT liveCountChanged(count);
}

void AppModel::setNeedsYouCount(int count) {
    if (m_needsYouCount == count) return;
    m_needsYouCount = count;
    Q_EMIT needsYouCountChanged(count);
}

void AppModel::setZoomPercent(int percent) {
    if (m_zoomPercent == percent) return;
    m_zoomPercent = percent;
    Q_EMIT zoomPercentChanged(percent);
}

void AppModel::setNotice(const std::optional<QString>& notice) {
    if (m_notice == notice) return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void AppModel::setResumeOffers(const QHash<QUuid, QString>& offers) {
    if (m_resumeOffers == offers) return;
    m_resumeOffers = offers;
    Q_EMIT resumeOffersChanged();
}

ConsoleSlot* AppModel::slotForCard(const ConsoleCardHandle* card) {
    if (!card) return nullptr;
    for (auto& [id, slot] : m_slots)
        if (slot.card.get() == card) return &slot;
    return nullptr;
}

void AppModel::scheduleSave(const Workspace& workspace) { m_saver->schedule(workspace); }

void AppModel::saveWorkspace(const Workspace& workspace) {
    if (auto error = m_store->save(workspace)) setNotice(saveFailureNotice(workspace.name, *error));
}

// ---- Quitting

bool AppModel::confirm(const QString& message, const QString& button) {
    if (isPractice()) return true;
    return m_confirmer ? m_confirmer(message, button) : false;
}

QList<ConsoleState> AppModel::consoleStates() const {
    QList<ConsoleState> states;
    states.reserve(qsizetype(m_slots.size()));
    for (const auto& [id, slot] : m_slots)
        if (slot.controller) states.append(slot.controller->status().state);
    return states;
}

int AppModel::busyConsoleCount() const {
    int busy = 0;
    for (ConsoleState state : consoleStates())
        if (state == ConsoleState::working || state == ConsoleState::needsYou) ++busy;
    return busy;
}

AppModel::QuitReply AppModel::prepareToQuit(bool ask) {
    // The question and the drain run event loops, in which another quit request may arrive: the one
    // already under way answers for both.
    if (m_quitting) return QuitReply::cancel;
    m_quitting = true;
    const int busy = busyConsoleCount();
    if (ask && busy >= 1) {
        const QString question = countPhrase(busy, QStringLiteral("agent is"), QStringLiteral("agents are")) +
                                 QStringLiteral(" working. Quit anyway?");
        const bool agreed = confirm(question, QStringLiteral("Quit"));
        if (!agreed) {
            m_quitting = false;
            return QuitReply::cancel;
        }
    }
    m_saver->flush();
    for (auto& [id, slot] : m_slots)
        if (slot.controller) slot.controller->stop();
    // No agent outlives the application: what hasn't ended after the grace is killed.
    m_retiring->killAll(std::chrono::duration<double>(quitDrainSeconds));
    stopRelay();
    return QuitReply::now;
}

void AppModel::stopRelay() {
    if (m_relay) m_relay->stop();
}

}  // namespace mirvel
