// Actions on groups of consoles (close, pause, resume, focus), the short text question and the beep of a command
// that can't act.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "Mirvel/AppModel/FleetState.h"

#include <QApplication>

namespace mirvel {

using namespace cobaltine;

// A handler set in onBeep replaces the system sound; the two never sound together.
void AppModel::beep() {
    if (onBeep)
        onBeep();
    else
        QApplication::beep();
}
// The answer is trimmed, so " build " comes back as "build". Cancelling, typing only blanks and
// having no asker all give an empty result, which callers can't tell apart.
std::optional<QString> AppModel::askText(const QString& message, const std::optional<QString>& informative,
                                         const QString& text, const QString& confirmTitle) {
    if (!m_textAsker) return std::nullopt;
    std::optional<QString> answer = m_textAsker(message, informative, text, confirmTitle);
    if (answer) *answer = answer->trimmed();
    if (answer && answer->isEmpty()) return std::nullopt;
    return answer;
}

// Ids without a slot are dropped before the question is put, so that its number fits: three ids
// with one already gone ask about two. True means the user agreed; with nothing live the result is
// false and no question appears.
bool AppModel::closeConsoles(const QList<QUuid>& ids, const std::optional<QString>& question) {
    QList<QUuid> live;
    for (const QUuid& id : ids)
        if (m_slots->count(id)) live.append(id);
    if (live.isEmpty()) return false;
    const QString asked = question
                              ? *question
                              : QStringLiteral("Stop ") +
                                    countPhrase(live.size(), QStringLiteral("console"), QStringLiteral("consoles")) +
                                    QStringLiteral("? Their processes will end.");
    if (!confirm(asked, QStringLiteral("Stop"))) return false;
    // A console that ended while the question was open does no harm here, because removeConsole
    // ignores ids it doesn't find.
    for (const QUuid& id : live) removeConsole(id);
    return true;
}

// Ids without a live controller are passed over. The revision goes up once for the whole group,
// not once per console.
void AppModel::pauseConsoles(const QList<QUuid>& ids) {
    for (const QUuid& id : ids) {
        const auto found = m_slots->find(id);
        if (found != m_slots->end() && found->second.controller) found->second.controller->pause();
    }
    m_fleet->bumpRevision();
}

// Undoes pauseConsoles and leaves the offers to resume an earlier conversation alone.
void AppModel::resumeConsoles(const QList<QUuid>& ids) {
    for (const QUuid& id : ids) {
        const auto found = m_slots->find(id);
        if (found != m_slots->end() && found->second.controller) found->second.controller->unpause();
    }
    m_fleet->bumpRevision();
}

void AppModel::focusConsole(const QUuid& id) {
    const auto found = m_slots->find(id);
    if (found == m_slots->end()) return;
    // Workspace and card are copied out of the slot, because switching the workspace may change
    // the slots and leave the iterator invalid.
    const QUuid workspaceId = found->second.workspaceId;
    const ViewHandle<ConsoleCardHandle> card = found->second.card;
    // The switch comes first, so that the camera is fitted and the card selected on the board that
    // holds it.
    if (workspaceId != m_project->activeWorkspaceId()) selectWorkspace(workspaceId);
    ConsoleCardHandle* view = card.get();
    BoardControl* board = m_board.get();
    if (!view || !board) return;
    fitCamera({view->boardFrame()});
    board->selectCard(view);
    board->focusCard(view);
    board->refreshFocusIcons();
}

}  // namespace mirvel
