#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalView/TerminalFindBar.h"
#include "CobaltineKit/TerminalView/TerminalItem.h"
#include "CobaltineKit/TerminalView/TerminalRefreshQueue.h"

#include "support/BoardScene.h"
#include "support/Wait.h"
#include "support/ImageChecks.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

using namespace cobaltine;
using testsupport::colourDistance;
using testsupport::areaHolds;
using testsupport::BoardScene;
using testsupport::HostedChild;
using testsupport::pumpUntil;

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int count = 0;
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A console's terminal on the board at (100, 50), 700 × 420 board points, with a child in a pseudo-terminal.
class ItemTest : public ::testing::Test {
protected:
    BoardScene board;
    TerminalHost host{TerminalFront::boardItem, TerminalHost::defaultFont(12), 500, TerminalCursorStyle::steadyBlock};
    TerminalItem* item = host.item();
    TerminalEngine& engine = item->engine();

    void SetUp() override {
        host.apply(TerminalAppearance::standard());
        board.scene.addItem(item);
        item->setPos(100, 50);
        item->setSize(QSizeF(700, 420));
        board.look(QPointF(450, 260));
        item->setFocus();
    }

    QString screen() const { return engine.screenText(); }
    // For a child that prints each byte it reads in hex: types "a" until one comes back, then "z", and waits until
    // every "a" typed meanwhile is echoed before that "z" (the echoes can wrap at the edge), so nothing from before
    // lands after a clear that follows. One "a" per 100 ms: each byte costs the child two process starts, and a
    // press on every pump queued more than a loaded machine drained within the wait.
    bool typeUntilTheChildEchoes() {
        QElapsedTimer sincePress;
        const bool echoed = pumpUntil(
            [&] {
                if (!sincePress.isValid() || sincePress.hasExpired(100)) {
                    QTest::keyClick(&board.view, Qt::Key_A);
                    sincePress.start();
                }
                return screen().contains(QStringLiteral("61"));
            },
            std::chrono::seconds(60));
        if (!echoed) return false;
        QTest::keyClick(&board.view, Qt::Key_Z);
        return pumpUntil([&] { return screen().remove(QLatin1Char('\n')).contains(QStringLiteral("7a")); },
                         std::chrono::seconds(60));
    }
    bool shows(const QString& text) {
        return pumpUntil([&] { return screen().contains(text); });
    }
    QRectF cell(int row, int col) {
        const int w = item->painter().cellWidth();
        const int h = item->painter().cellHeight();
        return QRectF(item->pos() + QPointF(col * w, row * h), QSizeF(w, h));
    }
};

}  // namespace

TEST_F(ItemTest, ChildOutputIsPaintedAtItsCells) {
    HostedChild child(host, QStringLiteral("printf '\\033[31mRRRR\\033[0m \\033[42m  \\033[0m\\n'; exec cat"));
    ASSERT_TRUE(shows(QStringLiteral("RRRR")));
    ASSERT_TRUE(pumpUntil([&] {
        const QImage frame = board.grab();
        return areaHolds(frame, QRect(board.at(cell(0, 0).topLeft()), board.at(cell(0, 3).bottomRight())),
                     engine.palette().ansi[1]);
    }));
    const QImage frame = board.grab();
    const QRgb green = engine.palette().ansi[2];
    EXPECT_EQ(colourDistance(frame.pixel(board.at(cell(0, 5).center())), green), 0);
    EXPECT_FALSE(areaHolds(frame, QRect(board.at(cell(0, 0).topLeft()), board.at(cell(0, 3).bottomRight())), green, 10));
    // Outside the item, the board shows through.
    EXPECT_NE(colourDistance(frame.pixel(board.at(QPointF(90, 40))), engine.palette().background), 0);
}

TEST_F(ItemTest, TypedKeysAndInputMethodTextReachTheChildAndComeBack) {
    HostedChild child(host, QStringLiteral("exec cat"));
    QTest::keyClicks(&board.view, QStringLiteral("hello"));
    QTest::keyClick(&board.view, Qt::Key_Return);
    ASSERT_TRUE(shows(QStringLiteral("hello\nhello"))) << screen().toStdString();

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本語"));
    QApplication::sendEvent(&board.view, &commit);
    QTest::keyClick(&board.view, Qt::Key_Return);
    EXPECT_TRUE(shows(QStringLiteral("日本語\n日本語"))) << screen().toStdString();
    // Tab goes to the program, not to the scene's focus chain.
    QTest::keyClick(&board.view, Qt::Key_Tab);
    QTest::keyClick(&board.view, Qt::Key_Return);
    EXPECT_TRUE(item->hasFocus());
}

TEST_F(ItemTest, ControlLettersGoToTheChildAndApplicationKeysToTheApplication) {
    const QKeySequence newConsole(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_N);
    item->setApplicationKeys({newConsole});
    QAction action(QStringLiteral("New Claude Console"));
    action.setShortcut(newConsole);
    action.setShortcutContext(Qt::WindowShortcut);
    board.view.addAction(&action);
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    // Prints each byte it reads in hex, one per line.
    HostedChild child(host, QStringLiteral("stty raw -echo; while :; do head -c 1 | od -An -tx1; done"));
    ASSERT_TRUE(typeUntilTheChildEchoes()) << screen().toStdString();
    engine.write("\x1b[2J\x1b[H");

    QTest::keyClick(&board.view, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(shows(QStringLiteral("0e"))) << screen().toStdString();
    QTest::keyClick(&board.view, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(triggered, 1);
    QTest::keyClick(&board.view, Qt::Key_X);
    ASSERT_TRUE(shows(QStringLiteral("78"))) << screen().toStdString();
    // Between the 0e and the x nothing reached the child.
    const QString text = screen().simplified();
    EXPECT_TRUE(text.endsWith(QStringLiteral("0e 78"))) << text.toStdString();
}

TEST_F(ItemTest, CtrlShiftSymbolsAreLeftToTheShortcutsAndStillReachTheChildWhenUnclaimed) {
    item->setApplicationKeys({QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_2)});
    struct Case {
        const char* name;
        Qt::Key key;
        QString text;
        bool taken;
    };
    // What X reports for Ctrl+Shift+2 and Ctrl+Shift+- on a US layout; letters and named keys stay the terminal's.
    const Case cases[] = {
        {"at", Qt::Key_At, "@", false},
        {"underscore", Qt::Key_Underscore, "_", false},
        {"the key itself", Qt::Key_2, "2", false},
        {"a letter", Qt::Key_A, "A", true},
        {"a named key", Qt::Key_Up, "", true},
    };
    for (const Case& c : cases) {
        QKeyEvent override(QEvent::ShortcutOverride, c.key, Qt::ControlModifier | Qt::ShiftModifier, c.text);
        override.ignore();
        board.scene.sendEvent(item, &override);
        EXPECT_EQ(override.isAccepted(), c.taken) << c.name;
    }
    // Prints each byte it reads in hex, one per line.
    HostedChild child(host, QStringLiteral("stty raw -echo; while :; do head -c 1 | od -An -tx1; done"));
    ASSERT_TRUE(typeUntilTheChildEchoes()) << screen().toStdString();
    engine.write("\x1b[2J\x1b[H");
    // No shortcut claims Ctrl+Shift+@: the terminal still sends it (Ctrl+@ is NUL).
    QTest::keyClick(&board.view, Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&board.view, Qt::Key_X);
    ASSERT_TRUE(shows(QStringLiteral("78"))) << screen().toStdString();
    EXPECT_TRUE(screen().simplified().endsWith(QStringLiteral("00 78"))) << screen().toStdString();
}

TEST_F(ItemTest, WheelScrollsTheScrollbackAndTypingReturnsToTheBottom) {
    for (int i = 0; i < 200; ++i) engine.write("line " + QByteArray::number(i) + "\r\n");
    const QPoint over = board.at(cell(3, 3).center());
    QWheelEvent up(over, board.view.viewport()->mapToGlobal(over), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(board.view.viewport(), &up);
    EXPECT_EQ(item->surface().scrollOffset(), 6);
    QByteArray sent;
    host.onInput = [&](const QByteArray& bytes) { sent += bytes; };
    QTest::keyClick(&board.view, Qt::Key_Z);
    EXPECT_EQ(item->surface().scrollOffset(), 0);
    EXPECT_EQ(sent, QByteArray("z"));
}

TEST_F(ItemTest, FindOpensOverTheViewportAtTheItemAndFinds) {
    for (int i = 0; i < 120; ++i) engine.write((i % 40 == 5 ? "Needle at " : "hay ") + QByteArray::number(i) + "\r\n");
    QTest::keyClick(&board.view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    TerminalFindBar* bar = item->findBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget(), board.view.viewport());
    // At the item's top right, inside it.
    const QPoint corner = board.at(item->mapToScene(QPointF(item->size().width(), 0)));
    EXPECT_EQ(bar->geometry().right() + 1 + 8, corner.x());
    EXPECT_EQ(bar->y(), corner.y() + 8);
    QTest::keyClicks(bar->field(), QStringLiteral("needle"));
    EXPECT_EQ(item->surface().matches().size(), 3);
    EXPECT_TRUE(bar->countText().startsWith(QStringLiteral("3 ")));
    // The newest match is shown first.
    EXPECT_EQ(item->surface().currentMatch(), 2);

    // The bar follows the item when the board moves.
    board.look(QPointF(500, 300));
    QApplication::processEvents();
    ASSERT_TRUE(
        pumpUntil([&] { return bar->y() == board.at(item->mapToScene(QPointF(item->size().width(), 0))).y() + 8; }));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(item->surface().matches().isEmpty());
}

TEST_F(ItemTest, TheGridFollowsTheItemSizeNeverTheZoom) {
    QList<QSize> grids;
    host.onResize = [&](PTYSize size) { grids << QSize(size.cols, size.rows); };
    const int w = item->painter().cellWidth();
    const int h = item->painter().cellHeight();
    for (qreal zoom : {0.25, 0.5, 2.0, 1.0}) {
        board.look(QPointF(450, 260), zoom);
        board.view.viewport()->repaint();
    }
    EXPECT_TRUE(grids.isEmpty());
    item->setSize(QSizeF(40 * w + 3, 10 * h + 1));
    EXPECT_EQ(grids, QList<QSize>{QSize(40, 10)});
    EXPECT_EQ(engine.cols(), 40);
    EXPECT_EQ(engine.rows(), 10);
}

TEST_F(ItemTest, NothingIsRepaintedWhileTheItemIsOffTheViewport) {
    board.look(QPointF(5000, 5000));
    PaintCounter painted(board.view.viewport());
    QApplication::processEvents();
    painted.count = 0;
    for (int i = 0; i < 50; ++i) host.feed("output while nobody looks\r\n");
    // Every row but the one the cursor waits on holds a line.
    ASSERT_TRUE(pumpUntil([&] { return engine.screenText().count(QStringLiteral("nobody")) >= engine.rows() - 1; }));
    testsupport::pumpFor(std::chrono::milliseconds(3 * TerminalSurface::frameMilliseconds));
    EXPECT_EQ(painted.count, 0);
    // Back on screen, it shows what arrived meanwhile.
    board.look(QPointF(450, 260));
    const QImage frame = board.grab();
    EXPECT_TRUE(areaHolds(frame, QRect(board.at(cell(0, 0).topLeft()), board.at(cell(0, 20).bottomRight())),
                      engine.palette().foreground));
}

TEST_F(ItemTest, ZoomedOutTheTerminalShowsItsLatestOutput) {
    item->clearFocus();
    board.look(QPointF(450, 260), 0.6);
    struct Case {
        const char* name;
        QByteArray output;
        int colour;  // ANSI index of the cells' background
    };
    const Case cases[] = {{"first output", "\x1b[41m          \x1b[0m\r\n", 1},
                          {"the screen redrawn", "\x1b[2J\x1b[H\x1b[42m          \x1b[0m\r\n", 2}};
    for (const Case& c : cases) {
        host.feed(c.output);
        const QRgb colour = engine.palette().ansi[static_cast<std::size_t>(c.colour)];
        EXPECT_TRUE(pumpUntil([&] {
            const QPoint at = board.at(cell(0, 4).center());
            return areaHolds(board.grab(), QRect(at - QPoint(1, 1), QSize(3, 3)), colour);
        })) << c.name;
    }
}

TEST_F(ItemTest, FocusChangesReachOnlyProgramsThatAskedForThem) {
    QByteArray sent;
    host.onInput = [&](const QByteArray& bytes) { sent += bytes; };
    ASSERT_TRUE(item->hasFocus());
    item->clearFocus();
    item->setFocus();
    EXPECT_EQ(sent, QByteArray());
    engine.write("\x1b[?1004h");
    item->clearFocus();
    item->setFocus();
    EXPECT_EQ(sent, QByteArray("\x1b[O\x1b[I"));
    engine.write("\x1b[?1004l");
    item->clearFocus();
    EXPECT_EQ(sent, QByteArray("\x1b[O\x1b[I"));
}

// Without focus the item shows a picture of the terminal, redrawn after output: at every zoom, colour bars far
// out included, the latest output shows.
TEST_F(ItemTest, UnfocusedTheTerminalShowsItsLatestOutputAtEveryZoom) {
    item->clearFocus();
    struct Case {
        const char* name;
        qreal zoom;
        int colour;  // ANSI index of the cells' background
    };
    const Case cases[] = {{"colour bars far out", 0.3, 1},
                          {"zoomed out", 0.6, 2},
                          {"actual size", 1.0, 3},
                          {"zoomed in", 1.3, 4},
                          {"far out again", 0.3, 5}};
    for (const Case& c : cases) {
        board.look(QPointF(450, 260), c.zoom);
        host.feed("\x1b[2J\x1b[H\x1b[4" + QByteArray::number(c.colour) + "m          \x1b[0m\r\n");
        const QRgb colour = engine.palette().ansi[static_cast<std::size_t>(c.colour)];
        EXPECT_TRUE(pumpUntil([&] {
            const QPoint at = board.at(cell(0, 4).center());
            return areaHolds(board.grab(), QRect(at - QPoint(1, 1), QSize(3, 3)), colour);
        })) << c.name;
    }
}

TEST_F(ItemTest, AnUnfocusedTerminalShowsWhatArrivedOffTheViewportOnceBack) {
    // Zoomed out, where the picture alone is shown.
    item->clearFocus();
    board.look(QPointF(450, 260), 0.6);
    host.feed("\x1b[42m          \x1b[0m\r\n");
    const QRgb green = engine.palette().ansi[2];
    const QRgb red = engine.palette().ansi[1];
    const auto shows = [&](QRgb colour) {
        return pumpUntil([&] {
            const QPoint at = board.at(cell(0, 4).center());
            return areaHolds(board.grab(), QRect(at - QPoint(1, 1), QSize(3, 3)), colour);
        });
    };
    ASSERT_TRUE(shows(green));

    board.look(QPointF(5000, 5000));
    PaintCounter painted(board.view.viewport());
    QApplication::processEvents();
    painted.count = 0;
    host.feed("\x1b[2J\x1b[H\x1b[41m          \x1b[0m\r\n");
    ASSERT_TRUE(pumpUntil([&] { return engine.cellAt(0, 4).bg.kind != TerminalColor::defaultKind; }));
    testsupport::pumpFor(std::chrono::milliseconds(3 * TerminalSurface::frameMilliseconds));
    EXPECT_EQ(painted.count, 0);
    EXPECT_FALSE(TerminalRefreshQueue::instance().contains(item));

    board.look(QPointF(450, 260), 0.6);
    EXPECT_TRUE(shows(red));
}

// While the zoom moves, the picture keeps its resolution and is only scaled, unless it is too coarse to read
// (colour bars shown close up), which is drawn anew at once; once the zoom holds still it is drawn for it.
TEST_F(ItemTest, WhileTheZoomMovesThePictureKeepsItsResolutionUntilItHoldsStill) {
    item->clearFocus();
    host.feed("\x1b[42m          \x1b[0m\r\n");
    ASSERT_TRUE(pumpUntil([&] { return engine.cellAt(0, 4).bg.kind != TerminalColor::defaultKind; }));
    auto& queue = TerminalRefreshQueue::instance();
    // Settled once it has held for a few frames: a frame still due from the output comes within one.
    const auto settledAt = [&](qreal scale) {
        QElapsedTimer held;
        return pumpUntil([&] {
            board.grab();
            if (item->snapshotScale() != scale || queue.contains(item) || item->snapshotIsStale()) {
                held.invalidate();
                return false;
            }
            if (!held.isValid()) held.start();
            return held.elapsed() >= 3 * TerminalSurface::frameMilliseconds;
        });
    };
    board.look(QPointF(450, 260), 1.0);
    ASSERT_TRUE(settledAt(1.0));
    struct Case {
        const char* name;
        qreal zoom;
        bool redrawnAtOnce;  // queued by the first paint at the new zoom
        qreal settled;       // the picture's scale once the zoom holds still
    };
    const Case cases[] = {{"zoomed in", 1.8, false, 2.0},
                          {"back to actual size", 1.0, false, 1.0},
                          {"far out", 0.3, false, TerminalItem::thumbnailScale},
                          {"colour bars close up", 1.0, true, 1.0}};
    for (const Case& c : cases) {
        const qreal before = item->snapshotScale();
        board.look(QPointF(450, 260), c.zoom);
        board.grab();
        EXPECT_EQ(queue.contains(item), c.redrawnAtOnce) << c.name;
        if (!c.redrawnAtOnce) {
            EXPECT_EQ(item->snapshotScale(), before) << c.name;
        }
        EXPECT_TRUE(settledAt(c.settled)) << c.name;
    }
}

// A picture is redrawn in bands of rows within the budget it is given, one band at least each time, and stays
// stale until every band is drawn; it then shows each row as the engine holds it.
TEST_F(ItemTest, APictureRedrawnInBandsEndsShowingEveryRow) {
    item->clearFocus();
    auto& queue = TerminalRefreshQueue::instance();
    board.look(QPointF(450, 260), 1.0);
    ASSERT_TRUE(pumpUntil([&] {
        board.grab();
        return item->snapshotScale() == 1.0 && !queue.contains(item) && !item->snapshotIsStale();
    }));
    // Written straight into the engine and marked by hand, so no queue run draws it meanwhile.
    const int rows = engine.rows();
    QByteArray text = "\x1b[2J\x1b[H";
    for (int row = 0; row < rows; ++row)
        text += "\x1b[4" + QByteArray::number(1 + row % 6) + "m          \x1b[0m" + (row + 1 < rows ? "\r\n" : "");
    engine.write(text);
    item->surface().repaintAll();
    int calls = 1;
    while (!item->refreshSnapshot(1)) {
        EXPECT_TRUE(item->snapshotIsStale());
        ++calls;
    }
    EXPECT_GT(calls, 1);
    EXPECT_FALSE(item->snapshotIsStale());
    const QImage frame = board.grab();
    for (int row = 0; row < rows; ++row) {
        const QPoint at = board.at(cell(row, 4).center());
        EXPECT_TRUE(areaHolds(frame, QRect(at - QPoint(1, 1), QSize(3, 3)), engine.palette().ansi[std::size_t(1 + row % 6)]))
            << "row " << row;
    }
}
