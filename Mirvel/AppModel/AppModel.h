#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountSelection.h"
#include "CobaltineKit/Agents/RolloutMatcher.h"
#include "CobaltineKit/Board/BoardGesture.h"
#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Board/BoardSignal.h"
#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/Records/ConsoleState.h"
#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "CobaltineKit/Records/Workspace.h"
#include "CobaltineKit/Relay/HookMessage.h"
#include "Mirvel/AppModel/AppModelSetup.h"
#include "Mirvel/AppModel/BoardControl.h"
#include "Mirvel/AppModel/ConsoleSlot.h"
#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/NeedsYouAlert.h"
#include "Mirvel/AppModel/OpenProject.h"
#include "Mirvel/AppModel/PracticeRoles.h"
#include "Mirvel/AppModel/OrchestratorCardHandle.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/AppModel/ViewHandle.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cobaltine {
struct AgentRunner;
class HookRelayServer;
class SecretStore;
class TerminalHost;
class WorkspaceStore;
}  // namespace cobaltine

namespace mirvel {

class BoardLayout;
class ConsoleAccounts;
class ConsoleCardHandle;
class FleetState;
class Handoffs;
class OrchestratorCommands;
class TeamsModel;
class ThemeStore;

// The folder of Claude Code's project transcripts: TQ_CLAUDE_PROJECTS_DIR of `environment` when present (as
// given), else Claude's own default. The first form reads the process environment.
QString claudeProjectsDirectory();
QString claudeProjectsDirectory(const cobaltine::Environment& environment);

// The one model of the application: the open project's boards (OpenProject), every live console
// (ConsoleSlots), the hook relay and the fleet state, and the operations on them; the satellites (teams, layout,
// accounts, hand-offs) get the parts they use and their calls back into the operations from here. Built by the
// entry (or by the practice board with its sandbox) and started once when the main window appears. Lives on the
// main thread for the whole run; only `receiveHook` and `receiveStatusLine` may be called from another thread.
// Observed properties notify only when the value changes.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int liveCount READ liveCount NOTIFY liveCountChanged)
    Q_PROPERTY(int needsYouCount READ needsYouCount NOTIFY needsYouCountChanged)
    Q_PROPERTY(int zoomPercent READ zoomPercent NOTIFY zoomPercentChanged)
    Q_PROPERTY(bool handingOver READ handingOver NOTIFY handOverRequested)

public:
    using Setup = AppModelSetup;

    // The quit check's answer.
    enum class QuitReply { now, cancel };
    // The destructive yes/no question: message and the destructive button's title; true for that button.
    using Confirmer = std::function<bool(const QString& message, const QString& button)>;

    static constexpr double quitDrainSeconds = 1.5;

    // The application's store: the data folder for this launch (TQ_DATA_DIR, else the bundle's folder).
    static std::shared_ptr<cobaltine::WorkspaceStore> makeWorkspaceStore();
    // The helper "tq-hook": beside the running executable when there, else in ../libexec/mirvel/ from it
    // (the installed tree); the latter path when neither exists.
    static QString helperPath();
    static QString helperPath(const QString& executableFolder);

    // On the practice board the store's data folder must lie inside the sandbox; anything else stops the
    // program (a broken precondition).
    explicit AppModel(std::shared_ptr<cobaltine::WorkspaceStore> store, Setup setup = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- Start-up (AppModelStart.cpp)

    // The one-time start: hook relay and Claude settings, hand-over to a running instance, search-path
    // lookup, board callbacks. A second call does nothing.
    void start();
    bool isBootstrapped() const { return m_bootstrapped; }
    // Another instance serves the hook socket: this one must quit without touching anything.
    bool handingOver() const { return m_handingOver; }
    // The instance handed over to, when one was found.
    std::optional<qint64> otherInstance() const { return m_otherInstance; }
    // The search-path lookup, started on the first call (on a worker thread) unless the setup brought one.
    QFuture<QString> startSearchPathLookup();
    // A lookup of the login shell's search path on a worker thread, for a model yet to be made.
    static QFuture<QString> lookUpSearchPath(const cobaltine::Environment& environment);
    bool searchPathLookupStarted() const { return m_searchPathTask.has_value(); }
    // The login shell's search path; `done` runs on the main thread, at once when the path is known, else
    // when the lookup ends (never inside a nested event loop), and not at all once `context` is gone.
    void resolvedSearchPath(QObject* context, std::function<void(const QString&)> done);
    const std::optional<QString>& searchPath() const { return m_searchPath; }

    // ---- State

    // The open project and the live consoles.
    OpenProject& project() const { return *m_project; }
    ConsoleSlots& consoleSlots() const { return *m_slots; }
    const std::shared_ptr<cobaltine::WorkspaceStore>& store() const { return m_project->store(); }
    const std::optional<cobaltine::PracticeSandbox>& practice() const { return m_practice; }
    bool isPractice() const { return m_practice.has_value(); }
    const std::shared_ptr<cobaltine::PTYSpawning>& spawner() const { return m_spawner; }
    const cobaltine::Environment& environment() const { return m_environment; }
    ThemeStore& theme();
    FleetState& fleet() const { return *m_fleet; }
    // The board on screen, once the shell has handed it over (none before).
    BoardControl* board() const { return m_board.get(); }
    // `view` is a QObject that implements BoardControl; held weakly. Re-wires the callbacks once started.
    template <typename View>
    void setBoard(View* view) {
        m_board = ViewHandle<BoardControl>(view);
        if (m_bootstrapped) wireBoardCallbacks();
    }

    const std::optional<QString>& projectPath() const { return m_project->projectPath(); }
    const QList<cobaltine::Workspace>& workspaces() const { return m_project->workspaces(); }
    const std::optional<QUuid>& activeWorkspaceId() const { return m_project->activeWorkspaceId(); }
    // The workspace with that id, or null.
    const cobaltine::Workspace* workspace(const QUuid& id) const { return m_project->workspace(id); }
    // The workspace shown, or null.
    const cobaltine::Workspace* activeWorkspace() const { return m_project->activeWorkspace(); }
    int liveCount() const { return m_slots->liveCount(); }
    int needsYouCount() const { return m_slots->needsYouCount(); }
    int zoomPercent() const { return m_zoomPercent; }
    void setZoomPercent(int percent);
    // The model-wide notice line.
    const std::optional<QString>& notice() const { return m_notice; }
    void setNotice(const std::optional<QString>& notice);
    // Console id → session identity of the open resume offers.
    const QHash<QUuid, QString>& resumeOffers() const { return m_resumeOffers; }
    void setResumeOffers(const QHash<QUuid, QString>& offers);
    bool acceptedSinceOffers() const { return m_acceptedSinceOffers; }
    void setAcceptedSinceOffers(bool accepted) { m_acceptedSinceOffers = accepted; }
    // A project waiting for the login shell's search path to open.
    const std::optional<QString>& pendingProject() const { return m_pendingProject; }

    // The relay, while this instance serves the hook socket.
    cobaltine::HookRelayServer* relay() const { return m_relay.get(); }
    const std::shared_ptr<cobaltine::RolloutMatcher>& matcher() const { return m_matcher; }

    // Where board signals go (board tips, the practice coach); none by default.
    std::function<void(const cobaltine::BoardSignal&)> onSignal;

    // ---- Quitting (AppModel.cpp)

    // On the practice board yes at once; otherwise the confirmer's answer (no confirmer: no).
    bool confirm(const QString& message, const QString& button);
    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    // The state of every live console, one per slot.
    QList<cobaltine::ConsoleState> consoleStates() const { return m_slots->consoleStates(); }
    // The quit check: asks (when `ask`) before ending busy agents; then flushes the saver, stops every
    // console, waits up to 1.5 s for the children (killing what is left) and stops the relay. Cancel
    // changes nothing. A request made while one runs (from inside the question or the wait) is cancel.
    QuitReply prepareToQuit(bool ask);
    // Stops the relay, which removes its socket; safe when none runs.
    void stopRelay();

    // ---- Events (AppModelEvents.cpp)

    // Any thread: hands the event to the console's controller on the main thread; a message for a console
    // that isn't mounted (closed, of another project, unknown) is dropped.
    void receiveHook(const cobaltine::HookMessage& message);
    // Any thread: the status line of a Claude console, filed in the usage book on the main thread (dropped once
    // the model is gone).
    void receiveStatusLine(const cobaltine::StatusLineMessage& message);
    // Installs the board's three callbacks (camera, typing, gestures), replacing earlier ones.
    void wireBoardCallbacks();
    // The user panned or zoomed: the parts are told the user took the camera, and the board signal goes out.
    void boardGesture(cobaltine::BoardGesture gesture);
    // The user took the camera (a pan or zoom, Fit All, Actual Size): the parts are told.
    void cameraTakenByUser();

    // ---- Projects: open, close, restored consoles, resume offers and the practice board
    // (AppModelProjects.cpp, AppModelRestore.cpp)

    // What a project folder holds once copies are dropped, and the names of what was dropped.
    struct KeptWorkspaces {
        QList<cobaltine::Workspace> kept;
        QStringList dropped;
    };
    // Opens a project folder, closing the current one first (which may ask). Before the search path is known the
    // request waits for it, and only the latest waiting request opens. Ignored while handing over.
    void openProject(const QString& path);
    // One copy per workspace id (the strictly latest `savedAt`, else the first loaded) and per console id (the
    // first met, in this or an earlier kept workspace); the dropped names in the order met.
    static KeptWorkspaces dropDuplicateWorkspaces(const QList<cobaltine::Workspace>& workspaces);
    // Closes the open project after asking about running consoles; false when the user kept it open.
    bool closeProject();
    // Whether that conversation can still be resumed (its transcript or rollout is on disk).
    bool transcriptExists(cobaltine::AgentKind agent, const QString& sessionId) const;
    // Replaces the transcript test (tests); none restores it.
    std::function<bool(const QString& sessionId)> transcriptExistsOverride;
    // Settling one offer: accepting resumes that conversation, dismissing keeps the fresh one.
    void acceptResumeOffer(const QUuid& consoleId);
    void dismissResumeOffer(const QUuid& consoleId);
    // The board-wide answers: every open offer at once.
    void acceptAllResumeOffers();
    void dismissAllResumeOffers();
    // The card notice other features show, for 12 s; an unknown console is ignored.
    void showNotice(const QUuid& consoleId, const QString& text);
    static constexpr double featureNoticeSeconds = 12;
    // Renames a live console: its record (saved) and its card.
    void renameConsole(const QUuid& consoleId, const QString& name);
    // A search path found elsewhere (the agent checks); not on the practice board, never empty. Consoles started
    // afterwards get it; running ones keep theirs.
    void adoptSearchPath(const QString& path);
    // The practice board's model only: opens the sandbox's project with its three consoles; none when a spawn
    // fails (or on the main model).
    std::optional<PracticeRoles> openPracticeBoard();
    // The practice board's model only: closes its project and stops taking the board's input.
    void endPractice();

    // ---- Workspaces of the open project, Fit All and the board's keyboard (AppModelWorkspaces.cpp)

    // Shows another board of the project: pending saves are written, its cards and camera come up, the board
    // takes the keyboard.
    void selectWorkspace(const QUuid& id);
    // A new tab after the others, named after the largest number among the tab names, and shown.
    void newWorkspace();
    // Closes a tab after asking about its running consoles: its consoles stop and its file goes. A project always
    // keeps one tab.
    void closeWorkspace(const QUuid& id);
    // Trimmed; an empty or unchanged name changes nothing.
    void renameWorkspace(const QUuid& id, const QString& name);
    // "Workspace <n + 1>", n the largest number the names hold ("Workspace 07" and "7" hold 7).
    static QString nextWorkspaceName(const QList<cobaltine::Workspace>& workspaces);
    // Gives the keyboard to the board itself, waiting (every 20 ms, at most 150 times) for the board to be in a
    // window; never takes it from a terminal that got it meanwhile.
    void restoreBoardFocus();
    static constexpr int focusRetryMs = 20;
    static constexpr int focusRetries = 150;
    // Fits the camera to the cards on the board and reports `fitAll`.
    void fitAll();

    // ---- Live consoles: spawn, mount, removal and their callbacks (AppModelConsoles.cpp,
    // AppModelConsoleCallbacks.cpp, AppModelCredential.cpp, ConsoleSlot.cpp)

    // Makes the card of a console around its terminal host (Shell/ installs the board's own cards).
    using CardFactory = std::function<ViewHandle<ConsoleCardHandle>(cobaltine::TerminalHost* host, const QString& name,
                                                                    cobaltine::AgentKind agent, const QColor& dot)>;
    void setCardFactory(CardFactory factory) { m_cardFactory = std::move(factory); }
    // A new console on a workspace's board (none: the active one), placed free near the visible centre when
    // that board is shown (else near `near`, else the board's origin), named, coloured, stored, mounted,
    // started fresh and, when shown, focused. None when no project is open or the workspace is unknown.
    std::optional<QUuid> spawnConsole(
        cobaltine::AgentKind agent, const std::optional<cobaltine::PermissionMode>& permissionMode = std::nullopt,
        const std::optional<QUuid>& workspaceId = std::nullopt, const std::optional<QRectF>& near = std::nullopt,
        const cobaltine::ClaudeAccountSelection& claudeAccount = cobaltine::ClaudeAccountSelection::defaultAccount());
    // While one is held, new consoles do not take the keyboard: what a command typed into an orchestrator card
    // makes leaves the keyboard in the card's input line.
    class KeyboardStays {
    public:
        explicit KeyboardStays(AppModel& model) : m_model(model) { ++m_model.m_keyboardStays; }
        ~KeyboardStays() { --m_model.m_keyboardStays; }
        KeyboardStays(const KeyboardStays&) = delete;
        KeyboardStays& operator=(const KeyboardStays&) = delete;

    private:
        AppModel& m_model;
    };
    // The live triple for a stored record, wired and stored in `slots`; the card lies on the board when its
    // workspace is the active one. The controller is not started. Null without a card factory.
    ConsoleSlot* mount(const cobaltine::ConsoleRecord& record, const QUuid& workspaceId);
    // Stops the console, takes its card away and deletes its record; an unknown id is ignored.
    void removeConsole(const QUuid& id);
    // What every new controller is given.
    cobaltine::ConsoleEnvironment consoleEnvironment();

    // The one road of a live record into its stored workspace: stored, logged and reported when the state
    // changed, saved and recounted.
    void consoleStateChanged(cobaltine::ConsoleController& controller);
    // The card's restart, asking first when a turn would stop.
    void restartConsole(const QUuid& id);
    // Whether the application is the active one; none: asks the application.
    std::function<bool()> isApplicationActive;
    // The desktop's attention request and notification for a console that needs the user (not on the practice
    // board, not while active).
    std::function<void(const NeedsYouAlert&)> onNeedsYouAlert;

    // ---- Fleet hooks and the model's parts (AppModelFleet.cpp)

    // The project's life: the fleet layer follows, then the parts are told in the order they were made.
    void fleetProjectOpened();
    void fleetWorkspaceShown();
    void fleetProjectClosed();
    void fleetWorkspaceClosed(const QUuid& workspaceId);
    // The part of that type, or null.
    template <typename Part>
    Part* part() const {
        for (const std::unique_ptr<ModelPart>& made : m_parts)
            if (auto* found = dynamic_cast<Part*>(made.get())) return found;
        return nullptr;
    }

    // ---- Teams and the board's layout (TeamsModel*.cpp, BoardLayout.cpp)

    TeamsModel& teams() const { return *m_teams; }
    BoardLayout& layout() const { return *m_layout; }
    // The live members of one workspace (none: of every workspace), in record order.
    QList<cobaltine::FleetMember> fleetMembers(const std::optional<QUuid>& workspaceId = std::nullopt) const;

    // ---- Orchestrators (AppModelOrchestrators.cpp, AppModelOrchestratorDelivery.cpp,
    //      AppModelOrchestratorHooks.cpp)

    // Makes the card of one orchestrator and lays it on the board (the shell installs it); none: no cards.
    using OrchestratorCardFactory = std::function<ViewHandle<OrchestratorCardHandle>(const QUuid& orchestrator)>;
    void setOrchestratorCardFactory(OrchestratorCardFactory factory) { m_orchestratorCardFactory = std::move(factory); }
    // Where a new orchestrator card goes and how big it is.
    static constexpr double orchestratorCardWidth = 340;
    static constexpr double orchestratorCardHeight = 460;

    // The stored record, or null.
    const cobaltine::OrchestratorRecord* orchestrator(const QUuid& orchestrator) const {
        return m_project->orchestrator(orchestrator);
    }
    // Appends a line (kept: the last 50), saves and raises the revision; nothing for an unknown id.
    void appendOrchestratorLog(const QUuid& orchestrator, cobaltine::OrchestratorLogLine::Kind kind,
                               const QString& text);
    // A new orchestrator on the active workspace, placed in free space near the centre of the view; none
    // without an active workspace.
    std::optional<QUuid> addOrchestrator();
    // The card and the record go; the consoles it linked keep running.
    void removeOrchestrator(const QUuid& orchestrator);
    // The card was moved to `frame` (board points, fitted into the board): stored and saved, no revision.
    void moveOrchestrator(const QUuid& orchestrator, const QRectF& frame);
    // One card for each orchestrator of the active workspace, at its frame; no others.
    void syncOrchestratorCards();

    // ---- Claude accounts and usage meters (ConsoleAccounts.cpp)

    ConsoleAccounts& accounts() const { return *m_accounts; }

    // ---- Group actions and short questions (AppModelGroups.cpp)

    // A question that wants a short text: message, informative text, the current text and the confirming
    // button's title; the trimmed answer, none when cancelled or blank.
    using TextAsker =
        std::function<std::optional<QString>(const QString& message, const std::optional<QString>& informative,
                                             const QString& text, const QString& confirmTitle)>;
    void setTextAsker(TextAsker asker) { m_textAsker = std::move(asker); }
    // The system beep of a command that can't act; none: the desktop's own beep.
    std::function<void()> onBeep;
    void beep();

    // Closes the live ones of `ids` after one question (`question`, else "Stop N consoles? …"); true when
    // they were closed.
    bool closeConsoles(const QList<QUuid>& ids, const std::optional<QString>& question);
    void pauseConsoles(const QList<QUuid>& ids);
    void resumeConsoles(const QList<QUuid>& ids);
    // Shows the console on its board, selected, with the keyboard in its terminal.
    void focusConsole(const QUuid& id);

    // ---- Orchestrator links and delivery (AppModelOrchestrators.cpp, AppModelOrchestratorDelivery.cpp)

    // The live consoles the orchestrator reaches through its links (never Terminals), in record order.
    QList<cobaltine::FleetMember> linkedMembers(const QUuid& orchestrator) const;

    // Link mode: clicks on console cards and team chips link or unlink them to `orchestrator`.
    void beginLinking(const QUuid& orchestrator);
    void endLinking();
    // Links what is not linked and unlinks what is; a Terminal console is refused with a log line, a console
    // without a live slot changes nothing.
    void toggleOrchestratorLink(const QUuid& orchestrator, const std::optional<QUuid>& console,
                                const std::optional<QUuid>& team);

    // What the card's input line submits: a broadcast, a direct message, a board command or nothing.
    void submitOrchestratorInput(const QUuid& orchestrator, const QString& text);
    // Whether plain text reads as a board command on the workspace at `workspaceIndex`.
    bool looksLikeCommand(const QString& text, qsizetype workspaceIndex) const;
    // Types `text` into the members that can take it now and logs the plan's summary.
    void deliverToMembers(const QString& text, const QList<cobaltine::FleetMember>& members, const QUuid& orchestrator);
    // ---- Board commands and hand-offs (OrchestratorCommands, Handoffs; AppModelCommands.cpp)
    OrchestratorCommands& orchestratorCommands();
    Handoffs& handoffs();
    // A new headless runner: the login shell's path, the environment, TQ_CLAUDE_BIN / TQ_CODEX_BIN; it starts
    // nothing on the practice board.
    cobaltine::AgentRunner agentRunner() const;

Q_SIGNALS:
    void projectPathChanged();
    void workspacesChanged();
    void activeWorkspaceIdChanged();
    void liveCountChanged(int count);
    void needsYouCountChanged(int count);
    void zoomPercentChanged(int percent);
    void noticeChanged();
    void resumeOffersChanged();
    // The login shell's search path became known (before anyone waiting for it is served).
    void searchPathResolved();
    // Another instance serves the hook socket: emitted once, from the event loop after `start` returned; the
    // shell activates `otherInstance` (or says "Mirvel is already running.") and quits.
    void handOverRequested();

private:
    // Start-up steps (AppModelStart.cpp).
    void startRelay();
    void handOverToRunningInstance();
    void searchPathFound(const QString& path);
    void watchSearchPathLookup(QFuture<QString> task);
    // Main thread: the hook event reaches its console's controller.
    void deliverHook(const cobaltine::HookMessage& message);
    static void routeHook(QPointer<AppModel> model, const cobaltine::HookMessage& message);

    // The satellites and their calls into this model (AppModelSatellites.cpp).
    void makeSatellites(std::shared_ptr<cobaltine::SecretStore> secrets, std::function<QDateTime()> clock);

    // Board events (AppModelEvents.cpp).
    // The board's camera moved: zoomPercent, then the active workspace's stored camera, saved when changed.
    void cameraChanged();
    // The user typed into a card: its notice goes away.
    void userTyped(ConsoleCardHandle* card);

    // Projects (AppModelProjects.cpp, AppModelRestore.cpp).
    // The folder holds no project any more: opening says so and keeps its boards.
    static QString missingProjectNotice(const QString& path);
    void openProjectNow(const QString& path);
    // Starts one console of a project just opened: fresh, with the restored-lane line and notice, and the card's
    // resume question when an offer exists.
    void relaunchRestored(const QUuid& consoleId);
    // Reports `resumedAll` once the last offer is settled with one accepted since the project opened.
    void reportResumedAllIfDone();
    static constexpr double restoredNoticeSeconds = 6;
    // Stops a console and takes its card away, keeping its record (closing the project or its tab).
    void unmount(const QUuid& id);
    QString noticeJoined(const QString& text) const;
    void removeOffer(const QUuid& consoleId);
    void retryBoardFocus(int tries);
    // Moves the camera so that every frame (board points) is in view; no frames: 100 % on the board's origin.
    void fitCamera(const QList<QRectF>& frames);
    // Set while a switch moves the camera: one report follows the whole move.
    bool m_movingCamera = false;

    // Fleet hooks (AppModelFleet.cpp).
    void fleetConsoleRemoved(const QUuid& consoleId, const QUuid& workspaceId);
    void fleetConsoleStateChanged(cobaltine::ConsoleController& controller);
    // Every part told, in the order the parts were made.
    void tellParts(const std::function<void(ModelPart&)>& hook);
    // Loops have no engine yet: starting and stopping find none.
    void startLoops();
    void stopLoops();
    // The enabled loop records of the active workspace.
    int countEnabledLoops() const;

    // Groups (AppModelGroups.cpp): the text asker's trimmed answer; none when cancelled, blank or without an asker.
    std::optional<QString> askText(const QString& message, const std::optional<QString>& informative,
                                   const QString& text, const QString& confirmTitle);

    // Orchestrators (AppModelOrchestrator*.cpp).
    // The link outline of every console card and the border of every team frame, for the current link mode.
    void refreshLinkHighlights();
    // Link mode's handlers: true when the click was taken.
    bool linkModeCardClick(const QUuid& orchestrator, ConsoleCardHandle* card);
    void linkModeChipClick(const QUuid& orchestrator, const QUuid& team);
    // A direct message: asks before typing to members that are busy or waiting, never types to the others.
    void deliverDirect(const QString& text, const QList<cobaltine::FleetMember>& members, const QUuid& orchestrator);
    // A board command typed into the card (the typed line is in the log): `orchestratorCommands()`'s.
    void runOrchestratorCommand(const QUuid& orchestrator, const QString& command);

    const std::unique_ptr<OpenProject> m_project;
    const std::unique_ptr<ConsoleSlots> m_slots;
    const std::optional<cobaltine::PracticeSandbox> m_practice;
    std::shared_ptr<cobaltine::PTYSpawning> m_spawner;
    cobaltine::Environment m_environment;
    std::optional<QString> m_helperPath;
    ThemeStore* m_theme = nullptr;
    ViewHandle<BoardControl> m_board;
    Confirmer m_confirmer;

    int m_zoomPercent = 100;
    std::optional<QString> m_notice;
    QHash<QUuid, QString> m_resumeOffers;
    FleetState* m_fleet;
    bool m_acceptedSinceOffers = false;

    std::unique_ptr<cobaltine::HookRelayServer> m_relay;
    std::shared_ptr<cobaltine::RolloutMatcher> m_matcher;
    bool m_handingOver = false;
    int m_keyboardStays = 0;
    std::optional<qint64> m_otherInstance;
    std::optional<QString> m_searchPath;
    std::optional<QFuture<QString>> m_searchPathTask;
    std::vector<std::pair<QPointer<QObject>, std::function<void(const QString&)>>> m_searchPathWaiters;
    std::optional<QString> m_pendingProject;
    bool m_bootstrapped = false;
    bool m_quitting = false;
    QPointer<AppModel> m_self;

    // Live consoles (AppModelConsoles.cpp, AppModelConsoleCallbacks.cpp).
    void wireConsole(const QUuid& id, ConsoleSlot& slot);
    void wireHost(const QUuid& id, ConsoleSlot& slot);
    void frameChanged(const QUuid& id, const QRectF& frame, bool moved);
    void bell(const QUuid& id);
    // A controller's record or status changed: the card follows, then the stored record.
    void refreshCard(cobaltine::ConsoleController& controller);
    // The card's title-bar actions, asking first where something would be lost.
    void closeConsole(const QUuid& id);
    void duplicateConsole(const QUuid& id);
    // The consoles of the same workspace a hand-off can go to: not itself, no shells, in stored order.
    QList<CardHandoffTarget> handoffTargets(const QUuid& id) const;
    // A console began waiting for the user: when the application is not active, `onNeedsYouAlert`.
    void consoleNeedsYou(cobaltine::ConsoleController& controller);
    CardFactory m_cardFactory;

    // Claude accounts and usage; its two models are children of this one.
    static void routeStatusLine(QPointer<AppModel> model, const cobaltine::StatusLineMessage& message);
    std::unique_ptr<ConsoleAccounts> m_accounts;

    // Layout, teams and presets.
    std::unique_ptr<TeamsModel> m_teams;
    std::unique_ptr<BoardLayout> m_layout;
    TextAsker m_textAsker;
    // Orchestrators.
    OrchestratorCardFactory m_orchestratorCardFactory;
    // Types into one console through its controller, submitting after the usual pause.
    void typeInto(const cobaltine::FleetMember& member, const QString& text);
    OrchestratorCommands* m_orchestratorCommands = nullptr;  // children, made on first use
    Handoffs* m_handoffs = nullptr;
    // The features' parts, in the order of the setup's factories; they go first when the model goes.
    std::vector<std::unique_ptr<ModelPart>> m_parts;
};

}  // namespace mirvel
