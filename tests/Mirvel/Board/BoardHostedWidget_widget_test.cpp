/*
 * Puts real widgets inside a board item, sends window clicks through a graphics view and counts
 * who ends up with each press. Board builds the whole setting: two overlapping host items, the
 * hosted content on the upper one, and a view at a chosen zoom. Content counts button clicks, and
 * the items and the backdrop count presses, so a test reads the route of a click from these
 * counters. They add up within one Board, so a test that needs zeros builds a new one.
 */
#include "Mirvel/Board/BoardHostedWidget.h"

#include "support/QtPrinting.h"
#include "support/Wait.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

using mirvel::BoardHostedWidget;

namespace {

// A board item that hosts widget content, as an orchestrator card does, and counts the presses it keeps.
class HostItem : public QGraphicsRectItem {
public:
    // The content is 300 by 180 and sits at (10, 40), so it covers y 40 to 220 and leaves a strip
    // above it that belongs to the card alone.
    HostItem() : QGraphicsRectItem(0, 0, 320, 240) {}
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        ++presses;
        // An accepted press goes no further, so an item lying underneath does not count it as
        // well.
        event->accept();
    }
};

// A backdrop that would take every press it is given, as painted content often does.
class PressSink : public QWidget {
public:
    // Stays at 0 as long as the host takes the presses on bare backdrop before the widget sees
    // them.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

// Hosted content on a backdrop: a button, a text field, a plain label and a selectable label, with room between.
struct Content {
    PressSink* root = new PressSink();
    QPushButton* button = new QPushButton(QStringLiteral("Send"), root);
    QLineEdit* field = new QLineEdit(root);
    QLabel* label = new QLabel(QStringLiteral("3 consoles linked"), root);
    QLabel* selectable = new QLabel(QStringLiteral("copy me"), root);
    int clicks = 0;

    Content() {
        root->resize(300, 180);
        button->setGeometry(10, 10, 80, 28);
        field->setGeometry(10, 50, 200, 24);
        label->setGeometry(10, 90, 200, 20);
        selectable->setGeometry(10, 120, 200, 20);
        // This flag is all that sets the label apart from the plain one: its text can be selected
        // with the mouse, so it has a use for presses.
        selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The lambda keeps the address of this struct, so a Content must stay where it was built;
        // Board holds it as a member and does not move it.
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }
};

struct Board {
    QGraphicsScene scene{QRectF(-20000, -20000, 40000, 40000)};
    QGraphicsView view{&scene};
    HostItem* card = new HostItem();
    // Members are initialised in the order they are declared, so the card exists by the time it is
    // passed here.
    BoardHostedWidget* hosted = new BoardHostedWidget(card);
    Content content;
    HostItem* below = new HostItem();  // another card underneath

    explicit Board(qreal zoom) {
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(1000, 800);
        view.setTransform(QTransform::fromScale(zoom, zoom));
        // Same place and size as the card but lower in the stack, so a press that slips through
        // the card is counted here instead of being lost.
        below->setZValue(-1);
        below->setPos(100, 100);
        scene.addItem(below);
        scene.addItem(card);
        card->setPos(100, 100);
        hosted->setWidget(content.root);
        hosted->setPos(10, 40);
        view.centerOn(card);
        view.show();
        view.activateWindow();
        // Typing needs an active window. EXPECT is used because the ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
    }

    // The viewport point over the middle of `widget`.
    QPointF over(QWidget* widget) const {
        // The geometry is relative to the backdrop, so this works for its direct children. The
        // button at (10, 10, 80, 28) gives (50, 24), which is (160, 164) on the board once the
        // offsets of the hosted item and the card are added.
        const QPointF local = QRectF(widget->geometry()).center();
        return view.mapFromScene(hosted->mapToScene(local));
    }
    QPointF overCard(const QPointF& cardPoint) const { return view.mapFromScene(card->mapToScene(cardPoint)); }
};

TEST(BoardHostedWidget, ControlsGetTheirClicksAndKeysAndTheRestIsTheItems) {
    // Even at 2.5 the card is 800 by 600 pixels, which fits the 1000 by 800 view, so each point
    // clicked is on screen.
    for (const qreal zoom : {0.5, 1.0, 2.5}) {
        const std::string at = "at zoom " + std::to_string(zoom);
        Board board(zoom);
        QWidget* viewport = board.view.viewport();

        testsupport::windowClick(viewport, board.over(board.content.button));
        EXPECT_EQ(board.content.clicks, 1) << at;
        EXPECT_EQ(board.card->presses, 0) << at;

        testsupport::windowClick(viewport, board.over(board.content.field));
        // Focus may arrive only after events have run, and the keys below would go elsewhere
        // without it, so the test stops here if it is missing.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return board.content.field->hasFocus(); })) << at;
        // Keys go to the window, not straight to the field, so they have to find it through the
        // view, the scene and the hosted item.
        for (const char key : {'h', 'i'}) QTest::keyClick(board.view.windowHandle(), key);
        EXPECT_EQ(board.content.field->text(), QStringLiteral("hi")) << at;
        EXPECT_EQ(board.card->presses, 0) << at;

        testsupport::windowClick(viewport, board.over(board.content.selectable));
        EXPECT_EQ(board.card->presses, 0) << at;

        // From here on each click should reach the card, so the expected count rises by one each
        // time.
        testsupport::windowClick(viewport, board.over(board.content.label));
        EXPECT_EQ(board.card->presses, 1) << at;
        // (250, 15) is right of the button, which ends at x 90, and above the field, which starts
        // at y 50, so nothing but backdrop is there.
        testsupport::windowClick(viewport, board.view.mapFromScene(board.hosted->mapToScene(QPointF(250, 15))));
        EXPECT_EQ(board.card->presses, 2) << at << " (the hosted background)";
        testsupport::windowClick(viewport, board.overCard(QPointF(160, 20)));
        EXPECT_EQ(board.card->presses, 3) << at << " (the card outside the hosted widget)";
        EXPECT_EQ(board.content.clicks, 1) << at;
        EXPECT_EQ(board.content.root->presses, 0) << at;
        EXPECT_EQ(board.below->presses, 0) << at;
    }
}

TEST(BoardHostedWidget, HiddenHostedContentIsNeverHit) {
    struct Case {
        const char* name;
        bool hideCard;  // else only the hosted content
        int cardPresses, belowPresses;
    };
    const std::vector<Case> cases = {
        {"hidden content leaves the press to its card", false, 1, 0},
        {"a hidden card leaves it to the card below", true, 0, 1},
    };
    for (const Case& c : cases) {
        Board board(1);
        // Taken while everything is still visible, so the click lands where the button was shown.
        const QPointF button = board.over(board.content.button);
        if (c.hideCard)
            board.card->setVisible(false);
        else
            board.hosted->setVisible(false);
        // The answer must be no in both cases, whether the content was hidden itself or went out
        // of sight with its card.
        EXPECT_FALSE(board.hosted->reachesContent(QRectF(board.content.button->geometry()).center())) << c.name;
        testsupport::windowClick(board.view.viewport(), button);
        EXPECT_EQ(board.content.clicks, 0) << c.name;
        EXPECT_EQ(board.card->presses, c.cardPresses) << c.name;
        EXPECT_EQ(board.below->presses, c.belowPresses) << c.name;
    }
}

TEST(BoardHostedWidget, KnowsWhatIsInteractive) {
    Board board(1);
    struct Case {
        const char* name;
        QWidget* widget;
        bool interactive;
    };
    // The container is not interactive even though it handles presses itself, and a null widget is
    // a valid question with the answer no.
    const std::vector<Case> cases = {
        {"button", board.content.button, true},      {"text field", board.content.field, true},
        {"plain label", board.content.label, false}, {"selectable label", board.content.selectable, true},
        {"container", board.content.root, false},    {"nothing", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardHostedWidget::isInteractive(c.widget), c.interactive) << c.name;
}

}  // namespace
