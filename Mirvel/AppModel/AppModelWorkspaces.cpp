// The boards of the open project as tabs: switching, adding, closing and renaming them; the camera fit of
// Fit All; and the board taking the keyboard after a switch.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/OrchestratorCardHandle.h"

#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <limits>
#include <utility>

namespace mirvel {

using namespace cobaltine;

namespace {

// The trailing space is part of the prefix: taking it out of "Workspace 3" leaves "3", while a
// bare "Workspace" would leave " 3", which the number pattern refuses.
const QString workspacePrefix = QStringLiteral("Workspace ");

// The number a tab name holds once every "Workspace " is taken out: a signed decimal and nothing else.
std::optional<qint64> numberInName(const QString& name) {
    // Checked before the conversion because toLongLong ignores white space around a number; the
    // pattern is what refuses a name such as "Workspace  3" with two spaces.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    QString rest = name;
    // The prefix isn't required: a tab renamed to plain "12" counts as 12. The match is
    // case-sensitive, so "workspace 12" holds no number.
    rest.remove(workspacePrefix);
    if (!decimal.match(rest).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok, 10);
    // Digits that don't fit 64 bits pass the pattern but fail here, and the name counts as having
    // no number.
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

// ---- Switching

void AppModel::selectWorkspace(const QUuid& id) {
    // Flushed first, while the tab being left is still the active one.
    m_project->saver().flush();
    // Must come before the camera step below, which finds the tab to show through
    // activeWorkspace().
    m_project->setActiveWorkspaceId(id);
    if (m_project->projectPath()) m_project->store()->setLastWorkspaceIdAside(id, *m_project->projectPath());

    BoardControl* board = m_board.get();
    if (board) {
        // A slot without a card is passed over. The list still goes to the board when it is empty,
        // since showing exactly these cards is also what takes the previous tab's cards off the
        // canvas.
        QList<ConsoleCardHandle*> cards;
        for (const auto& [consoleId, slot] : *m_slots)
            if (slot.workspaceId == id)
                if (ConsoleCardHandle* card = slot.card.get()) cards.append(card);
        board->showCards(cards);
    }
    fleetWorkspaceShown();
    if (const Workspace* shown = activeWorkspace(); shown && board) {
        // One camera report for the whole move, so that an unchanged camera saves nothing.
        const Camera camera = shown->camera;
        // Up only while setCamera sets the zoom and then the centre, and down again before the one
        // explicit cameraChanged() call, when both values are in place.
        m_movingCamera = true;
        board->setCamera(camera.zoom, QPointF(camera.x, camera.y));
        m_movingCamera = false;
        cameraChanged();
    }
    // Read back from the board rather than from the record, so the figure is the zoom the board
    // really has. Rounded, not cut: 0.666 shows as 67, not 66.
    if (board) setZoomPercent(int(std::lround(board->magnification() * 100)));
    restoreBoardFocus();
}

// ---- Tabs

QString AppModel::nextWorkspaceName(const QList<Workspace>& workspaces) {
    // Gaps aren't filled: "Workspace 1", "Build" and "Workspace 4" lead to "Workspace 5". With no
    // numbered tab the result is "Workspace 1".
    std::optional<qint64> largest;
    for (const Workspace& workspace : workspaces) {
        const std::optional<qint64> number = numberInName(workspace.name);
        // Nothing can follow the largest number: such a name counts for nothing.
        if (!number || *number == std::numeric_limits<qint64>::max()) continue;
        if (!largest || *number > *largest) largest = number;
    }
    return workspacePrefix + QString::number(largest.value_or(0) + 1);
}

void AppModel::newWorkspace() {
    if (!m_project->projectPath()) return;
    const Workspace added = Workspace::create(nextWorkspaceName(m_project->workspaces()), *m_project->projectPath());
    QList<Workspace> next = m_project->workspaces();
    next.append(added);
    // The tab has to be in the project's list before selectWorkspace runs, or activeWorkspace()
    // couldn't find it and its camera wouldn't be applied.
    m_project->setWorkspaces(next);
    m_project->scheduleSave(added);
    selectWorkspace(added.id);
}

// Closes a tab in a fixed order: ask, take down its consoles, delete its file, then change the
// list and the selection. Nothing is touched until the question is answered, so a refusal leaves
// the tab as it was.
void AppModel::closeWorkspace(const QUuid& id) {
    if (!m_project->projectPath()) return;
    const Workspace* closing = workspace(id);
    if (!closing) return;
    // Copied because `closing` points into the workspace list, which may change while the question
    // is open; the name is needed again for the log.
    const QString name = closing->name;
    // Only consoles with a running child count; a tab whose consoles have all ended closes without
    // a question.
    int running = 0;
    for (const auto& [consoleId, slot] : *m_slots)
        if (slot.workspaceId == id && slot.controller && slot.controller->isRunning()) ++running;
    if (running > 0) {
        const QString question = countPhrase(running, QStringLiteral("console"), QStringLiteral("consoles")) +
                                 QStringLiteral(" running in ") + name + QStringLiteral(". Close it?");
        if (!confirm(question, QStringLiteral("Close"))) return;
        // The question ran an event loop: the tab or the project may be gone by now.
        if (!m_project->projectPath() || !workspace(id)) return;
    }
    const QString projectPath = *m_project->projectPath();

    // The ids are gathered first so that unmount() may change m_slots; erasing a slot inside the
    // loop over it would break the iteration.
    QList<QUuid> members;
    for (const auto& [consoleId, slot] : *m_slots)
        if (slot.workspaceId == id) members.append(consoleId);
    for (const QUuid& consoleId : members) {
        unmount(consoleId);
        removeOffer(consoleId);
    }
    // Cancelled before the file is removed: a save still pending could otherwise write the file
    // again after the tab is gone.
    m_project->saver().cancel(id);
    // A failed removal is only logged; the tab closes all the same.
    if (const std::optional<StoreError> error = m_project->store()->remove(id, projectPath))
        qCWarning(logStorage).noquote() << "Couldn't remove the workspace file of" << name << "-"
                                        << error->localizedDescription();
    fleetWorkspaceClosed(id);

    // Read before the list is replaced, while the closed tab is still in it.
    const bool wasActive = m_project->activeWorkspaceId() == id;
    QList<Workspace> next;
    for (const Workspace& workspace : m_project->workspaces())
        if (workspace.id != id) next.append(workspace);
    // Set only when the last tab closes. It is kept outside the block so that it can be saved once
    // it is in the project's list.
    std::optional<Workspace> replacement;
    if (next.isEmpty()) {
        // A project never has zero tabs.
        replacement = Workspace::create(QStringLiteral("Workspace 1"), projectPath);
        next.append(*replacement);
    }
    m_project->setWorkspaces(next);
    if (replacement) m_project->scheduleSave(*replacement);
    // Closing the active tab shows the first one left, not the neighbour: with A, B and C open,
    // closing C shows A. The second condition covers an active id that names no listed tab. The
    // list has at least one entry here.
    if (wasActive || !activeWorkspace()) selectWorkspace(m_project->workspaces().first().id);
    m_slots->recount();
}

void AppModel::renameWorkspace(const QUuid& id, const QString& name) {
    // A name that is blank after trimming is ignored and the old one stays. Names needn't be
    // unique: another tab with the same name is no obstacle.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    QList<Workspace> next = m_project->workspaces();
    for (Workspace& workspace : next) {
        if (workspace.id != id) continue;
        // An unchanged name ends here, so it causes neither a list update nor a save.
        if (workspace.name == trimmed) return;
        workspace.name = trimmed;
        const Workspace renamed = workspace;
        m_project->setWorkspaces(next);
        m_project->scheduleSave(renamed);
        return;
    }
}

// ---- Focus and Fit All

void AppModel::restoreBoardFocus() {
    BoardControl* board = m_board.get();
    if (!board) return;
    // A board already on screen takes the keyboard at once, even from a terminal; the delayed
    // checks below are the ones that leave a terminal alone.
    if (board->isInWindow()) {
        board->focusBoard();
        return;
    }
    retryBoardFocus(0);
}

// `tries` is the number of checks already made. If focusRetries were 3, the checks would run with
// 0, 1 and 2, one focusRetryMs apart, and then stop without focusing anything.
void AppModel::retryBoardFocus(int tries) {
    // The timer's context is the model: a model that is gone checks nothing.
    QTimer::singleShot(focusRetryMs, this, [this, tries] {
        BoardControl* board = m_board.get();
        // A project closed or a board gone during the wait ends the chain; no further timer is
        // started.
        if (!m_project->projectPath() || !board) return;
        if (board->isInWindow()) {
            // A terminal that got the keyboard meanwhile keeps it.
            if (!board->terminalHasKeyboard()) board->focusBoard();
            return;
        }
        if (tries + 1 < focusRetries) retryBoardFocus(tries + 1);
    });
}

void AppModel::fitCamera(const QList<QRectF>& frames) {
    BoardControl* board = m_board.get();
    if (!board) return;
    // Holds no move when there is nothing to fit; the camera then goes to 100 % at the board's
    // origin.
    const std::optional<BoardCamera::Move> move =
        BoardCamera::fitAll(frames, board->viewportSize(), ChromeInsets::mainWindow(), BoardCamera::fitMargin,
                            board->minMagnification(), BoardCamera::fitMaxZoom);
    if (move)
        board->setCamera(move->zoom, move->center);
    else
        board->setCamera(1.0, QPointF(0, 0));
}

void AppModel::fitAll() {
    // Runs before the camera moves, and also when there is no board.
    cameraTakenByUser();
    BoardControl* board = m_board.get();
    QList<QRectF> frames = board ? board->shownCardFrames() : QList<QRectF>();
    // The orchestrators' cards are on the board too.
    for (const ViewHandle<OrchestratorCardHandle>& card : std::as_const(m_fleet->orchestratorCards()))
        if (const OrchestratorCardHandle* handle = card.get(); handle && handle->isOnBoard())
            frames.append(handle->boardFrame());
    fitCamera(frames);
    // Sent even without a board, where fitCamera() returned without moving anything.
    if (onSignal) onSignal(BoardSignal{BoardSignal::FitAll{}});
}

}  // namespace mirvel
