/*
 * Sets up the application model, holds its notifying properties and takes it down again. The
 * constructor makes the project, then the console slots that refer to it, passes their signals on
 * as the model's own, and makes the satellites and finally the parts. Quitting runs through
 * prepareToQuit(), which can be refused up to the point where the saver is flushed; after that
 * consoles are stopped, leftover children killed and the relay stopped. The destructor releases
 * parts, consoles and relay in that order.
 */
#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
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
    // isFile() is false for a missing path and for a folder of that name, and both lead to the
    // installed location.
    if (QFileInfo(beside).isFile()) return beside;
    // Returned without a check that it exists. From /opt/app/bin this gives
    // /opt/app/libexec/mirvel/tq-hook, the ".." folded away.
    return QDir::cleanPath(folder.filePath(QStringLiteral("../libexec/mirvel/tq-hook")));
}

// m_slots keeps to *m_project, so the project must be declared, and thereby constructed, before
// it. `setup` is the constructor's own copy, and its members are moved out one after another, so
// none may be read again after its move.
AppModel::AppModel(std::shared_ptr<WorkspaceStore> store, Setup setup, QObject* parent)
    : QObject(parent), m_project(std::make_unique<OpenProject>(std::move(store))),
      m_slots(std::make_unique<ConsoleSlots>(*m_project)), m_practice(std::move(setup.practice)),
      m_environment(setup.environment ? std::move(*setup.environment) : currentProcessEnvironment()),
      m_helperPath(std::move(setup.helperPath)), m_theme(setup.theme), m_fleet(new FleetState(this)),
      m_matcher(std::make_shared<RolloutMatcher>()), m_self(this) {
    const QString root = m_project->store()->root();
    if (m_practice) {
        // A practice model that could write outside its sandbox would touch the user's real boards.
        if (!m_practice->contains(root))
            qFatal("The practice board's data folder %s lies outside its sandbox %s", qPrintable(root),
                   qPrintable(m_practice->root));
        // The practice board's search path is known from the start, which is why a lookup brought
        // by the setup is ignored further down.
        m_searchPath = m_practice->binFolder();
    }
    m_spawner = setup.spawner ? std::move(setup.spawner) : std::make_shared<RealPTYSpawner>();
    // The parts' observed properties are the model's too.
    connect(m_project.get(), &OpenProject::projectPathChanged, this, &AppModel::projectPathChanged);
    connect(m_project.get(), &OpenProject::workspacesChanged, this, &AppModel::workspacesChanged);
    connect(m_project.get(), &OpenProject::activeWorkspaceIdChanged, this, &AppModel::activeWorkspaceIdChanged);
    connect(m_project.get(), &OpenProject::saveFailed, this, [this](const QString& notice) { setNotice(notice); });
    connect(m_slots.get(), &ConsoleSlots::liveCountChanged, this, &AppModel::liveCountChanged);
    connect(m_slots.get(), &ConsoleSlots::needsYouCountChanged, this, &AppModel::needsYouCountChanged);
    makeSatellites(std::move(setup.secrets), std::move(setup.clock));
    if (setup.searchPathLookup && !m_practice) watchSearchPathLookup(std::move(*setup.searchPathLookup));
    // Comes last because each factory is handed this model and may use what was built above. An
    // empty factory, or one that returns null, adds no part; the others keep the setup's order.
    for (const ModelPartFactory& make : setup.parts)
        if (std::unique_ptr<ModelPart> made = make ? make(*this) : nullptr) m_parts.push_back(std::move(made));
}

AppModel::~AppModel() {
    // The parts go while the project, the consoles and the satellites they may use still exist.
    m_parts.clear();
    // Controllers retire their children into the shared set. The cards are the model's: each goes before its
    // controller, which takes the terminal host with it.
    m_slots->releaseAll();
    if (m_relay) m_relay->stop();
}

ThemeStore& AppModel::theme() {
    // The shared store is fetched on first use, and only when the setup named none; the model
    // doesn't own either.
    if (!m_theme) m_theme = &ThemeStore::shared();
    return *m_theme;
}

// ---- Observed state

void AppModel::setZoomPercent(int percent) {
    // Setting the same value again emits nothing, which also ends a loop between the property and
    // a listener that writes it back.
    if (m_zoomPercent == percent) return;
    m_zoomPercent = percent;
    Q_EMIT zoomPercentChanged(percent);
}

void AppModel::setNotice(const std::optional<QString>& notice) {
    if (m_notice == notice) return;
    // Stored before the signal, which carries no value: listeners read the new notice through
    // notice().
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void AppModel::setResumeOffers(const QHash<QUuid, QString>& offers) {
    if (m_resumeOffers == offers) return;
    m_resumeOffers = offers;
    Q_EMIT resumeOffersChanged();
}

// ---- Quitting

bool AppModel::confirm(const QString& message, const QString& button) {
    if (isPractice()) return true;
    return m_confirmer ? m_confirmer(message, button) : false;
}

AppModel::QuitReply AppModel::prepareToQuit(bool ask) {
    // The question and the drain run event loops, in which another quit request may arrive: the one
    // already under way answers for both.
    if (m_quitting) return QuitReply::cancel;
    // Stays set once the answer is `now`, so later requests get cancel; only a refused question
    // clears it.
    m_quitting = true;
    const int busy = m_slots->busyConsoleCount();
    // With `ask` false or no busy console the drain starts without a question.
    if (ask && busy >= 1) {
        const QString question = countPhrase(busy, QStringLiteral("agent is"), QStringLiteral("agents are")) +
                                 QStringLiteral(" working. Quit anyway?");
        const bool agreed = confirm(question, QStringLiteral("Quit"));
        if (!agreed) {
            // Cleared so that the next quit request can ask again; nothing has been saved or
            // stopped yet.
            m_quitting = false;
            return QuitReply::cancel;
        }
    }
    // Pending saves are written before the consoles are stopped.
    m_project->saver().flush();
    // Every controller is told to stop first, so the children share one grace period of 1.5 s
    // instead of each getting its own in turn.
    for (auto& [id, slot] : *m_slots)
        if (slot.controller) slot.controller->stop();
    // No agent outlives the application: what hasn't ended after the grace is killed.
    m_slots->retiring()->killAll(std::chrono::duration<double>(quitDrainSeconds));
    // The relay goes last, after the wait for the children.
    stopRelay();
    return QuitReply::now;
}

// Stops the relay but keeps the object, so relay() still returns it and the destructor calls
// stop() on it again.
void AppModel::stopRelay() {
    if (m_relay) m_relay->stop();
}

}  // namespace mirvel
