// The board controller's clicks, keys and keyboard focus, through the real event filter, with real terminals.
#include "BoardControllerFixture.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>

using cobaltine::BoardGesture;
using testsupport::BoardTestCard;
using testsupport::pumpUntil;

namespace boardtest {
namespace {

// Counts the key presses a widget gets.
struct KeyCounter : QObject {
    int presses = 0;
    // Returning false lets each event go on to the widget, so the filter only watches.
    // Auto-repeated presses are counted too.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

class BoardControllerKeys : public BoardControllerTest {
protected:
    // The cards reported by `onUserTyped`, in order and with repeats.
    QList<mirvel::BoardCard*> typed;

    void SetUp() override {
        // The base has to run first, because it creates the board that the callback is set on.
        BoardControllerTest::SetUp();
        board->onUserTyped = [this](mirvel::BoardCard* card) { typed.append(card); };
    }

    // The offscreen platform keeps a hidden window as its focus window: another one takes the activation in
    // between, so the board's window is activated again as it would be on a desktop.
    void showAgain() {
        window.show();
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        // A fatal assertion returns only from this helper. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); }));
    }

    Qt::CursorShape cursor() const { return viewport()->cursor().shape(); }
    // The child printed this byte (two hex digits) since the output was last cleared.
    static bool childGot(BoardTestCard* card, const char* hex) {
        // The child answers in its own time, so this waits for the output. The leading space ties
        // the match to the start of a byte. Other bytes may be there too: a true result says only
        // that this one arrived.
        return pumpUntil([&] { return card->childOutput().contains(QByteArray(" ") + hex); });
    }
};

// With a terminal focused, Space is ordinary typing: the child gets it, the typing is reported and
// the board does not enter its hand mode.
TEST_F(BoardControllerKeys, SpaceWithAFocusedTerminalReachesTheChild) {
    ASSERT_TRUE(a->startHexChild());
    ASSERT_TRUE(focusByClick(a));
    key(Qt::Key_Space);
    EXPECT_TRUE(childGot(a, "20"));
    EXPECT_FALSE(board->spaceHeld());
    EXPECT_NE(cursor(), Qt::OpenHandCursor);
    EXPECT_EQ(typed, QList<mirvel::BoardCard*>{a});
}

TEST_F(BoardControllerKeys, SpaceOnTheBoardShowsTheHandIsSwallowedAndDragsTheBoardOverACard) {
    // Clicking empty board leaves no terminal with the keyboard, which is what makes Space belong
    // to the board.
    click(QPointF(0, 250));
    ASSERT_EQ(board->focusedCard(), nullptr);
    KeyCounter keys;
    // Sits on the view itself, so a count of 0 means the controller took the key before the view
    // could see it.
    view->installEventFilter(&keys);
    QWindow* window = testsupport::windowOf(viewport());

    QTest::keyPress(window, Qt::Key_Space);
    EXPECT_TRUE(board->spaceHeld());
    EXPECT_EQ(cursor(), Qt::OpenHandCursor);
    // Built by hand to set the auto-repeat flag, its last argument. A held key sends such presses,
    // and they must be swallowed like the first.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(window, &repeat);
    EXPECT_EQ(keys.presses, 0);

    // The drag starts over a card's body: the card gets nothing, the board follows the pointer.
    const QPointF centre = view->centerPoint();
    const QPointF start = at(body(b));
    testsupport::windowPress(viewport(), start);
    EXPECT_EQ(cursor(), Qt::ClosedHandCursor);
    testsupport::windowMove(viewport(), start + QPointF(-50, -30));
    // The content follows the pointer, so the centre moves the opposite way: dragging by (-50,
    // -30) at zoom 1 moves it by (50, 30).
    EXPECT_TRUE(near(view->centerPoint(), centre + QPointF(50, 30))) << str(view->centerPoint());
    EXPECT_EQ(gestures, QList<BoardGesture>{BoardGesture::pan});
    testsupport::windowRelease(viewport(), start + QPointF(-50, -30));
    // Space is still down, so the cursor goes back to the open hand. The arrow returns only when
    // the key is released.
    EXPECT_EQ(cursor(), Qt::OpenHandCursor);
    EXPECT_FALSE(b->isCardSelected());
    EXPECT_EQ(b->titleBarPresses, 0);
    // No focused item means that the press over the card's body did not reach its terminal.
    EXPECT_EQ(view->canvas()->focusItem(), nullptr);

    QTest::keyRelease(window, Qt::Key_Space);
    EXPECT_FALSE(board->spaceHeld());
    EXPECT_EQ(cursor(), Qt::ArrowCursor);
    EXPECT_EQ(keys.presses, 0);
    view->removeEventFilter(&keys);
}

// Once another window is active, the release of Space would not arrive here, so the held state
// must end with the activation. The cursor keeps its open hand at that moment.
TEST_F(BoardControllerKeys, LosingTheWindowLetsGoOfSpaceWithoutTouchingTheCursor) {
    click(QPointF(0, 250));
    QTest::keyPress(testsupport::windowOf(viewport()), Qt::Key_Space);
    ASSERT_TRUE(board->spaceHeld());
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(board->spaceHeld());
    EXPECT_FALSE(board->spacePanning());
    EXPECT_EQ(cursor(), Qt::OpenHandCursor);
}

TEST_F(BoardControllerKeys, CtrlShiftEscapeMovesTheKeyboardToTheBoard) {
    ASSERT_TRUE(a->startHexChild());
    ASSERT_TRUE(focusByClick(a));
    EXPECT_TRUE(a->focusIconVisible);
    EXPECT_FALSE(b->focusIconVisible);

    // With Alt too it is nothing special: the terminal keeps the keyboard and the child gets Escape.
    key(Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(childGot(a, "1b"));
    EXPECT_EQ(board->focusedCard(), a);
    // Alt+Escape may be more than one byte: a marker key shows every byte of it has arrived.
    key(Qt::Key_Y);
    ASSERT_TRUE(childGot(a, "79"));

    // Drops the Escape bytes of the first part, so that the final check sees only what arrives
    // from here on.
    a->clearChildOutput();
    key(Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(board->focusedCard(), nullptr);
    EXPECT_FALSE(a->focusIconVisible);
    EXPECT_TRUE(view->hasFocus());
    // The child got nothing: a key typed after the keyboard came back is the first it sees.
    ASSERT_TRUE(focusByClick(a));
    key(Qt::Key_Z);
    ASSERT_TRUE(childGot(a, "7a"));
    EXPECT_FALSE(a->childOutput().contains(" 1b"));
}

TEST_F(BoardControllerKeys, CtrlShiftEqualsZoomsInBy125ToFour) {
    // Each press multiplies the zoom by 1.25. The sixth gives about 3.81, the seventh would give
    // about 4.77 and is held at 4, and the eighth changes nothing.
    const qreal expected[] = {1.25, 1.5625, 1.953125, 2.44140625, 3.0517578125, 3.814697265625, 4, 4};
    for (qreal zoom : expected) {
        key(Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_NEAR(view->magnification(), zoom, 1e-9);
    }
    // All eight presses are reported as gestures, including the last one, which left the zoom at
    // its limit.
    EXPECT_EQ(gestures.size(), 8);
    EXPECT_EQ(gestures.front(), BoardGesture::zoom);
    // With Alt it is not Zoom In.
    view->setZoom(1);
    key(Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(view->magnification(), 1);
}

TEST_F(BoardControllerKeys, TheBoardsKeysWinOverMenuShortcutsOnlyWhileTheBoardHasTheKeyboard) {
    QAction zoomAction(&window);
    // The same key combination as the board's own Zoom In, so both compete for each press and the
    // focus has to decide.
    zoomAction.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal));
    window.addAction(&zoomAction);
    int triggered = 0;
    QObject::connect(&zoomAction, &QAction::triggered, [&] { ++triggered; });

    click(QPointF(0, 250));
    ASSERT_TRUE(view->hasFocus());
    key(Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(view->magnification(), 1.25, 1e-9);
    EXPECT_EQ(triggered, 0);

    // A focused field in the same window takes the keyboard from the board. The menu action then
    // fires, and the zoom stays at 1.25 instead of going to 1.5625.
    auto* field = new QLineEdit(&window);
    field->setGeometry(20, 700, 200, 30);
    field->show();
    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    key(Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(triggered, 1);
    EXPECT_NEAR(view->magnification(), 1.25, 1e-9);
}

TEST_F(BoardControllerKeys, TypingKeysReportTheUserTypedAndEveryKeyReachesTheChild) {
    ASSERT_TRUE(a->startHexChild());
    ASSERT_TRUE(focusByClick(a));
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool typing;
        // Some keys send several bytes: an arrow sends an escape sequence whose final byte is 44.
        // Waiting for the last byte means the whole key has arrived.
        const char* lastByte;
    };
    const Case cases[] = {
        {"a letter", Qt::Key_A, {}, true, "61"},
        {"Return", Qt::Key_Return, {}, true, "0d"},
        {"Backspace", Qt::Key_Backspace, {}, true, "7f"},
        {"Shift+Return, taken by the host as a line feed", Qt::Key_Return, Qt::ShiftModifier, true, "0a"},
        {"an arrow", Qt::Key_Left, {}, false, "44"},
        {"Tab", Qt::Key_Tab, {}, false, "09"},
        {"Escape", Qt::Key_Escape, {}, false, "1b"},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, false, "03"},
    };
    for (const Case& c : cases) {
        // Both records are emptied for each row, otherwise a byte or a report from an earlier key
        // could satisfy this one.
        typed.clear();
        a->clearChildOutput();
        key(c.key, c.modifiers);
        EXPECT_TRUE(childGot(a, c.lastByte)) << c.name << ": " << a->childOutput().toStdString();
        // Counted, not compared: Qt compares two empty lists through a null pointer.
        EXPECT_EQ(typed.size(), c.typing ? 1 : 0) << c.name;
        EXPECT_TRUE(typed.isEmpty() || typed.front() == a) << c.name;
        EXPECT_EQ(board->focusedCard(), a) << c.name;
    }
}

// Cards are clicked in turn because raising is relative: `b` comes above `a` first, and then `a`
// above `b`.
TEST_F(BoardControllerKeys, ABodyClickSelectsRaisesAndHidesTheNoticeButATitleBarClickDoesNot) {
    click(body(b));
    EXPECT_TRUE(b->isCardSelected());
    EXPECT_GT(b->zValue(), a->zValue());
    EXPECT_FALSE(b->noticeShown);

    click(body(a));
    EXPECT_EQ(board->selectedCard(), a);
    EXPECT_TRUE(a->isCardSelected());
    EXPECT_FALSE(b->isCardSelected());
    EXPECT_GT(a->zValue(), b->zValue());
    EXPECT_FALSE(a->noticeShown);
    // The keyboard went to the terminal clicked, not by selecting.
    EXPECT_TRUE(pumpUntil([&] { return board->focusedCard() == a; }));

    // The first click hid this notice, so it is put back to show that a title bar click leaves it
    // alone.
    b->noticeShown = true;
    // Ten points below the top edge of `b`, which puts it in the title band and not in the
    // terminal.
    click(QPointF(300, -290));
    EXPECT_EQ(b->titleBarPresses, 1);
    EXPECT_EQ(board->focusedCard(), a) << "a title bar takes no keyboard";
    EXPECT_EQ(board->selectedCard(), a);
    EXPECT_TRUE(b->noticeShown);

    // Selecting never moves the keyboard.
    board->select(b);
    EXPECT_GT(b->zValue(), a->zValue());
    EXPECT_EQ(board->focusedCard(), a);
}

// The intercept is asked before a click has any effect. When it returns true, selection, notice,
// keyboard and title bar all stay as they were; when it returns false, the click goes on as usual.
TEST_F(BoardControllerKeys, AConsumedClickInterceptNeitherSelectsNorDelivers) {
    QList<mirvel::BoardCard*> offered;
    bool consume = true;
    board->onCardClickIntercept = [&](mirvel::BoardCard* card) {
        offered.append(card);
        return consume;
    };
    click(body(a));
    EXPECT_EQ(offered, QList<mirvel::BoardCard*>{a});
    EXPECT_FALSE(a->isCardSelected());
    EXPECT_TRUE(a->noticeShown);
    EXPECT_EQ(view->canvas()->focusItem(), nullptr);
    // The title bar of `a` this time: a consumed click must not reach it either.
    click(QPointF(-300, -290));
    EXPECT_EQ(a->titleBarPresses, 0);

    consume = false;
    click(body(a));
    EXPECT_TRUE(a->isCardSelected());
    EXPECT_TRUE(pumpUntil([&] { return board->focusedCard() == a; }));
}

TEST_F(BoardControllerKeys, HidingAndShowingTheWindowGivesTheKeyboardBackToTheCardThatHadIt) {
    ASSERT_TRUE(focusByClick(a));
    window.hide();
    ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
    // Meanwhile another card was selected.
    board->select(b);

    ASSERT_NO_FATAL_FAILURE(showAgain());
    EXPECT_TRUE(pumpUntil([&] { return board->focusedCard() == a && board->selectedCard() == a; }));
    EXPECT_TRUE(a->focusIconVisible);
    EXPECT_FALSE(b->focusIconVisible);

    // A card closed meanwhile: the board takes the keyboard.
    window.hide();
    ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
    board->removeCard(a);
    delete a;
    a = nullptr;
    ASSERT_NO_FATAL_FAILURE(showAgain());
    // Two things are checked because focus has two levels: the view must be the focused widget,
    // and no item inside its scene may hold focus.
    EXPECT_TRUE(pumpUntil([&] { return view->hasFocus() && !view->canvas()->focusItem(); }));
    EXPECT_EQ(board->focusedCard(), nullptr);
}

TEST_F(BoardControllerKeys, MovingTheBoardToAnotherWindowKeepsTheKeyboardOnTheCardThatHadIt) {
    ASSERT_TRUE(focusByClick(a));
    QWidget other;
    other.resize(1200, 800);
    view->setParent(&other);
    view->setGeometry(0, 0, 1200, 800);
    // Qt hides a widget when its parent changes, so the view has to be shown again.
    view->show();
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(pumpUntil([&] { return board->focusedCard() == a; }));
    EXPECT_EQ(board->selectedCard(), a);
    EXPECT_TRUE(a->focusIconVisible);

    // The event filter follows the board to its new window.
    key(Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(board->focusedCard(), nullptr);
    // `other` deletes its children when it goes out of scope, so the view must go back to the
    // fixture's window before that.
    view->setParent(&window);
}

}  // namespace
}  // namespace boardtest
