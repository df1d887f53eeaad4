/*
 * Times two points of the launch against the marked process start and logs them. While the trace
 * runs, an event filter on the board's viewport lets a paint queue checkFrame, which waits for a
 * project, its workspace and enough visible cards, then logs, removes the filter and emits framed.
 * watchSearchPath logs at once if the path is known, else on the model's signal.
 */
#include "Mirvel/Shell/StartupProbe.h"

#include "CobaltineKit/Base/StartupTrace.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/Board/BoardItem.h"
#include "Mirvel/Board/BoardScrollView.h"

#include <QEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QTimer>

namespace mirvel {

using namespace cobaltine;

void StartupProbe::markProcessStart() { StartupTrace::markProcessStart(); }

qint64 StartupProbe::elapsedMs() { return StartupTrace::elapsedMs(); }

StartupProbe::StartupProbe(AppModel& model, BoardScrollView* board, QObject* parent)
    : QObject(parent), m_model(model), m_board(board) {
    if (m_board && StartupTrace::isRunning()) m_board->viewport()->installEventFilter(this);
}

void StartupProbe::watchSearchPath() {
    // Without a marked start (an application built by a test) there is nothing to measure.
    if (!StartupTrace::isRunning()) return;
    const auto report = [] {
        qCInfo(logStartup).noquote() << QStringLiteral("search path known after %1 ms").arg(elapsedMs());
    };
    if (m_model.searchPath())
        report();
    else
        connect(&m_model, &AppModel::searchPathResolved, this, report, Qt::SingleShotConnection);
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event) {
    // Checked once the frame is painted, outside the paint event.
    if (!m_framed && !m_checkQueued && event->type() == QEvent::Paint && m_board && watched == m_board->viewport()) {
        // Several paints in a row queue one check. checkFrame clears the flag first, so a frame
        // that falls short is checked again at the next paint.
        m_checkQueued = true;
        StartupTrace::step("board paint");
        QTimer::singleShot(0, this, &StartupProbe::checkFrame);
    }
    return QObject::eventFilter(watched, event);
}

void StartupProbe::checkFrame() {
    m_checkQueued = false;
    if (m_framed || !m_board || !m_model.projectPath()) return;
    const Workspace* shown = m_model.activeWorkspace();
    if (!shown) return;
    qsizetype cards = 0;
    for (QGraphicsItem* item : m_board->canvas()->items()) {
        const BoardItem* boardItem = BoardItem::of(item);
        if (boardItem && boardItem->boardItemKind() == BoardItem::Kind::consoleCard && item->isVisible()) ++cards;
    }
    // With 2 visible cards for 3 consoles the probe keeps waiting; a workspace without consoles
    // passes with 0 cards.
    if (cards < shown->consoles.size()) return;
    m_framed = true;
    m_board->viewport()->removeEventFilter(this);
    qCInfo(logStartup).noquote() << QStringLiteral("first frame with %1 cards after %2 ms").arg(cards).arg(elapsedMs());
    Q_EMIT framed();
}

}  // namespace mirvel
