// Routing one wheel event through the board controller's event filter, on a board of 1 and 50 cards with one
// terminal holding the keyboard: at a gesture's start (hit tests and the route decided) and with the route latched
// (reused). The pointer lies over a card without the keyboard, with no delta, so the board route moves nothing and
// only the routing is timed. `vs_qt` compares with Qt delivering the same event to the board's view with the
// controller's filter removed, measured in the same run. Goal: both cost less than Qt's own delivery, and a
// latched event does not grow with the number of cards (only a gesture's start hit-tests them).
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsObject>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>

#include <memory>

using namespace cobaltine;
using namespace mirvel;

namespace {

// A card as the controller sees it, with a focusable rectangle for a terminal.
class BenchCard : public QGraphicsObject, public BoardCard {
public:
    explicit BenchCard(const QRectF& frame) : m_size(frame.size()) {
        setPos(frame.topLeft());
        m_terminal = new QGraphicsRectItem(6, 30, frame.width() - 12, frame.height() - 36, this);
        m_terminal->setFlag(QGraphicsItem::ItemIsFocusable);
    }
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    QGraphicsObject* boardObject() override { return this; }
    QRectF boardFrame() const override { return QRectF(pos(), m_size); }
    QGraphicsItem* terminalItem() override { return m_terminal; }
    TerminalHost* terminalHost() override { return nullptr; }
    void setCardSelected(bool selected) override { m_selected = selected; }
    bool isCardSelected() const override { return m_selected; }
    void dismissNotice() override {}
    void setFocusIconVisible(bool) override {}

private:
    QSizeF m_size;
    QGraphicsRectItem* m_terminal;
    bool m_selected = false;
};

struct Board {
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("preferences.json")));
    ThemeStore theme{defaults, [] { return true; }};
    QWidget window;
    std::unique_ptr<BoardController> controller = std::make_unique<BoardController>(theme);
    QList<BenchCard*> cards;

    // Cards of 400 × 300 in rows of ten round the board's origin; the first one's terminal has the keyboard.
    explicit Board(int count) {
        BoardScrollView* view = controller->scrollView();
        view->setParent(&window);
        view->setGeometry(0, 0, 1600, 1000);
        window.resize(1600, 1000);
        for (int i = 0; i < count; ++i) {
            auto* card = new BenchCard(QRectF(-2100 + (i % 10) * 420, -800 + (i / 10) * 320, 400, 300));
            controller->appendCard(card);
            cards.append(card);
        }
        window.show();
        window.activateWindow();
        for (int i = 0; i < 100 && !window.isActiveWindow(); ++i) QCoreApplication::processEvents();
        view->setZoom(0.25);
        view->center(QPointF(0, 0));
        controller->focusTerminal(cards.front());
    }

    // Over the middle of the last card (or beside the only one), in the window's coordinates.
    QPointF pointer() const {
        const BoardScrollView* view = controller->scrollView();
        const QPointF board = cards.size() > 1 ? cards.back()->boardFrame().center() : QPointF(400, 0);
        return view->viewport()->mapTo(&window, view->viewportTransform().map(board));
    }
};

void send(QWindow* window, const QPointF& at, Qt::ScrollPhase phase) {
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(), Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(window, &event);
}

double nanosecondsPerEvent(QWindow* window, const QPointF& at, Qt::ScrollPhase phase, int rounds) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) send(window, at, phase);
    return double(timer.nsecsElapsed()) / rounds;
}

void routeWheel(benchmark::State& state, Qt::ScrollPhase phase) {
    Board board(int(state.range(0)));
    if (!board.controller->focusedCard()) state.SkipWithError("no terminal has the keyboard");
    QWindow* window = board.window.windowHandle();
    const QPointF at = board.pointer();

    board.controller->removeMonitors();
    const double qt = nanosecondsPerEvent(window, at, Qt::ScrollUpdate, 2000);
    board.controller->installMonitors();

    send(window, at, Qt::ScrollBegin);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) send(window, at, phase);
    const double routed = double(timer.nsecsElapsed()) / double(state.iterations());
    state.counters["ns"] = routed;
    state.counters["qt_ns"] = qt;
    state.counters["vs_qt"] = routed / qt;
}

void BM_WheelAtGestureStart(benchmark::State& state) { routeWheel(state, Qt::ScrollBegin); }
void BM_WheelLatched(benchmark::State& state) { routeWheel(state, Qt::ScrollUpdate); }

}  // namespace

BENCHMARK(BM_WheelAtGestureStart)->Arg(1)->Arg(50)->ArgName("cards")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WheelLatched)->Arg(1)->Arg(50)->ArgName("cards")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
