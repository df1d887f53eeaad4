#pragma once

// A board window for the board controller's tests: the board fills a 1200 × 800 window under a 40-point top bar,
// centred on the board's origin at zoom 1, with two cards side by side: `a` at (-500, -300) and `b` at
// (100, -300), each 400 × 300. Input goes to the window, so it passes the controller's real event filter.

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"

#include "support/BoardTestCards.h"
#include "support/Wait.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <string>

namespace boardtest {

// Chrome over the board that counts the wheel events it gets.
class TopBar : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

class BoardControllerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<cobaltine::UserDefaults> defaults =
        cobaltine::UserDefaults::open(dir.filePath(QStringLiteral("preferences.json")));
    mirvel::ThemeStore theme{defaults, [] { return true; }};
    QWidget window;
    std::unique_ptr<mirvel::BoardController> board;
    mirvel::BoardScrollView* view = nullptr;
    TopBar* topBar = nullptr;
    testsupport::BoardTestCard* a = nullptr;
    testsupport::BoardTestCard* b = nullptr;
    QList<cobaltine::BoardGesture> gestures;

    void SetUp() override {
        board = std::make_unique<mirvel::BoardController>(theme);
        view = board->scrollView();
        view->setParent(&window);
        view->setGeometry(0, 0, 1200, 800);
        topBar = new TopBar;
        topBar->setParent(&window);
        topBar->setGeometry(0, 0, 1200, 40);
        topBar->raise();
        window.resize(1200, 800);
        a = addCard(QRectF(-500, -300, 400, 300));
        b = addCard(QRectF(100, -300, 400, 300));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return view->viewport()->size() == QSize(1200, 800); }));
        view->center(QPointF(0, 0));
        view->onUserGesture = [this](cobaltine::BoardGesture g) { gestures.append(g); };
    }

    void TearDown() override { board.reset(); }

    testsupport::BoardTestCard* addCard(const QRectF& frame) {
        auto* card = new testsupport::BoardTestCard(frame);
        board->appendCard(card);
        return card;
    }

    QWidget* viewport() const { return view->viewport(); }
    // Where a board point lies in the viewport now.
    QPointF at(const QPointF& boardPoint) const { return view->viewportTransform().map(boardPoint); }
    QPointF boardPointAt(const QPointF& viewportPoint) const {
        return view->viewportTransform().inverted().map(viewportPoint);
    }
    // The middle of a card's body (its terminal).
    static QPointF body(testsupport::BoardTestCard* card) { return card->boardFrame().center(); }

    void wheel(const QPointF& boardPoint, QPoint pixels, QPoint angle, Qt::ScrollPhase phase,
               Qt::KeyboardModifiers modifiers = {}) {
        testsupport::windowWheel(viewport(), at(boardPoint), pixels, angle, phase, modifiers);
    }
    void click(const QPointF& boardPoint) { testsupport::windowClick(viewport(), at(boardPoint)); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { testsupport::windowKey(viewport(), k, modifiers); }

    // A click in the card's body gives its terminal the keyboard.
    ::testing::AssertionResult focusByClick(testsupport::BoardTestCard* card) {
        click(body(card));
        if (testsupport::pumpUntil([&] { return board->focusedCard() == card; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the card's terminal did not take the keyboard";
    }

    // Lines of output so the terminal has history to scroll.
    static ::testing::AssertionResult fillScrollback(testsupport::BoardTestCard* card) {
        QByteArray lines;
        for (int i = 0; i < 200; ++i) lines += "line " + QByteArray::number(i) + "\r\n";
        card->terminalHost()->feed(lines);
        if (testsupport::pumpUntil([&] { return card->terminalView()->engine().scrollbackCount() >= 50; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no scrollback";
    }
    static int scrolled(testsupport::BoardTestCard* card) { return card->terminalView()->scrollOffset(); }

    static std::string str(const QPointF& p) {
        return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")";
    }
    static bool near(const QPointF& p, const QPointF& q, qreal tolerance = 1.01) {
        return std::abs(p.x() - q.x()) <= tolerance && std::abs(p.y() - q.y()) <= tolerance;
    }
};

}  // namespace boardtest
