/*
 * Checks the frame drawn round a team on the board, with its chip, chevron, menu, colours and
 * removal. Most of the input is real presses sent to a QGraphicsView. Board places the frame above
 * an item that counts presses, so a test can tell whether a press was taken by the frame or fell
 * through to what lies below. The frame's callbacks record drags and clicks in Board, and the
 * tests read them there. Points start in frame coordinates and pass through the scene to viewport
 * pixels, which is where the zoom comes in.
 */
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/Teams/TeamFrameView.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "support/QtPrinting.h"
#include "support/Wait.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMenu>

#include <memory>

using mirvel::TeamFrameView;
using mirvel::TeamMenuAction;
using testsupport::windowPress;
using testsupport::windowRelease;

namespace {

// Something on the board below the frame (a card, the board itself) that counts the presses it gets.
class PressRecorder : public QGraphicsRectItem {
public:
    // The frame itself has a z value below 0, so this item has to lie lower still; otherwise it
    // would cover the frame and take the presses meant for the chip.
    explicit PressRecorder(const QRectF& rect) : QGraphicsRectItem(rect) { setZValue(-10); }
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        ++presses;
        // An accepted press stops here and is not offered to items further down.
        event->accept();
    }
};

QColor toColor(const cobaltine::RGB& rgb) {
    return QColor::fromRgbF(float(rgb.red()), float(rgb.green()), float(rgb.blue()), float(rgb.alpha));
}

// A shown board view with one frame at (100, 100, 400, 300) in board points, and what lies under it.
struct Board {
    // Declared before the view, so it is destroyed after it, and it deletes the items it holds.
    // The wide rectangle lets centerOn put its point in the middle at any zoom used here; a view
    // cannot scroll beyond its scene.
    QGraphicsScene scene{QRectF(-20000, -20000, 40000, 40000)};
    QGraphicsView view{&scene};
    // Plain pointers, because the scene owns both items from addItem on. After a test removes the
    // frame from the board, this pointer must not be used any more.
    TeamFrameView* frame = new TeamFrameView();
    PressRecorder* under = new PressRecorder(QRectF(0, 0, 800, 600));
    std::vector<QPointF> drags;
    int dragEnds = 0;
    int chipClicks = 0;

    explicit Board(qreal zoom = 1) {
        // Without scroll bars the viewport keeps the whole size of the view at each zoom.
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(900, 700);
        view.setTransform(QTransform::fromScale(zoom, zoom));
        scene.addItem(under);
        scene.addItem(frame);
        frame->setBoardFrame(QRectF(100, 100, 400, 300));
        frame->configure(QColor(0x3C, 0x8C, 0xE8), QStringLiteral("FRONTEND · 2 working"));
        frame->onDrag = [this](QPointF step) { drags.push_back(step); };
        frame->onDragEnded = [this] { ++dragEnds; };
        frame->onChipClick = [this] { ++chipClicks; };
        // Comes after the transform, as the scroll position for a given centre depends on the
        // scale.
        view.centerOn(300, 250);
        view.show();
        // Input is sent only once the window is exposed. A constructor cannot use ASSERT, which
        // returns from the function, so this is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // A board point in viewport pixels.
    QPointF at(const QPointF& board) const { return view.mapFromScene(board); }
    // Shifted 12 to the left of the centre to stay clear of the chevron at the right end. On the
    // narrowest chip, 60 wide and starting at x 12, the point is at x 30 while the chevron starts
    // at 52.
    QPointF chipCentre() const { return at(frame->mapToScene(frame->chipRect().center() - QPointF(12, 0))); }
    QWidget* viewport() { return view.viewport(); }
};

TEST(TeamFrameView, OnlyTheChipTakesClicks) {
    struct Case {
        const char* name;
        // Mapped to the scene and then to the viewport before the press, so the cases do not
        // depend on where the frame lies.
        QPointF framePoint;  // frame-local
        bool hidden;
        int chipClicks, underPresses;
    };
    // The chip starts at (12, 6) and is 22 high, so (30, 17) is inside it at half its height. The
    // other points lie within the frame but off the chip, and there the press has to reach the
    // item below, just as it does on the chip's own spot when the frame is hidden.
    const std::vector<Case> cases = {
        {"the chip", QPointF(30, 17), false, 1, 0},
        {"the tint inside the frame", QPointF(200, 150), false, 0, 1},
        {"the border", QPointF(1, 150), false, 0, 1},
        {"beside the chip on the header band", QPointF(300, 17), false, 0, 1},
        {"the chip of a hidden frame", QPointF(30, 17), true, 0, 1},
    };
    for (const Case& c : cases) {
        Board board;
        board.frame->setVisible(!c.hidden);
        const QPointF at = board.at(board.frame->mapToScene(c.framePoint));
        windowPress(board.viewport(), at);
        windowRelease(board.viewport(), at);
        EXPECT_EQ(board.chipClicks, c.chipClicks) << c.name;
        EXPECT_EQ(board.under->presses, c.underPresses) << c.name;
        // A press and release without a move is no drag, so no end of one may be reported.
        EXPECT_EQ(board.dragEnds, 0) << c.name;
    }
}

TEST(TeamFrameView, ChipDragReportsEachStepInBoardPointsAtAnyZoom) {
    struct Case {
        const char* name;
        qreal zoom;
    };
    const std::vector<Case> cases = {{"actual size", 1}, {"zoomed in", 2}, {"zoomed out", 0.5}};
    for (const Case& c : cases) {
        Board board(c.zoom);
        const QPointF start = board.chipCentre();
        windowPress(board.viewport(), start);
        // Moves are given in pixels, so they are multiplied by the zoom to cover the same distance
        // on the board. At zoom 2 the pointer goes 20 and then 60 pixels from the start, which is
        // 10 and 30 board points.
        testsupport::windowMove(board.viewport(), start + QPointF(10 * c.zoom, 0));
        testsupport::windowMove(board.viewport(), start + QPointF(30 * c.zoom, 0));
        windowRelease(board.viewport(), start + QPointF(30 * c.zoom, 0));
        // Each of the two moves must give one step. At zoom 0.5 the first is only 5 pixels long
        // and still has to be reported.
        ASSERT_EQ(board.drags.size(), 2u) << c.name;
        EXPECT_EQ(board.drags[0], QPointF(10, 0)) << c.name;
        // Steps count from the previous move and not from the start: 30 − 10 = 20.
        EXPECT_EQ(board.drags[1], QPointF(20, 0)) << c.name;
        EXPECT_EQ(board.dragEnds, 1) << c.name;
        // Releasing after a drag must not count as a click on the chip as well.
        EXPECT_EQ(board.chipClicks, 0) << c.name;
    }
}

TEST(TeamFrameView, ChipClickWithoutCallbackDoesNothingAndAccessibilityPressSaysSo) {
    Board board;
    board.frame->onChipClick = nullptr;
    windowPress(board.viewport(), board.chipCentre());
    windowRelease(board.viewport(), board.chipCentre());
    EXPECT_EQ(board.dragEnds, 0);
    // The chip takes the press even with no callback set, so nothing below it reacts.
    EXPECT_EQ(board.under->presses, 0);
    // The result tells an accessibility client whether the press did anything: false without a
    // callback, true once one is set.
    EXPECT_FALSE(board.frame->chip()->performPress());

    int clicks = 0;
    board.frame->setOnChipClick([&] { ++clicks; });
    EXPECT_TRUE(board.frame->chip()->performPress());
    EXPECT_EQ(clicks, 1);
}

TEST(TeamFrameView, ChipWidthFollowsTheHeaderWithinItsLimits) {
    // Measured with the chip's own font, so the expected width follows the fonts of the machine
    // the test runs on.
    const QFontMetricsF metrics(mirvel::TeamChipItem::labelFont());
    const QString medium = QStringLiteral("BACKEND · 3 working · 1 waiting");
    struct Case {
        const char* name;
        qreal frameWidth;
        QString header;
        qreal chipWidth;
    };
    // The width is the text rounded up plus 50, at least 60 and at most the frame less 24. A frame
    // of 400 allows 400 − 24 = 376. A frame of 70 would allow only 46, and there the least width
    // wins.
    const std::vector<Case> cases = {
        {"a short header gets the least width", 400, QStringLiteral("A"), 60},
        {"an empty header too", 400, QString(), 60},
        {"a medium header gets its text and 50", 400, medium, std::ceil(metrics.horizontalAdvance(medium)) + 50},
        {"a very long header stops 24 short of the frame", 400, QString(300, QLatin1Char('W')), 376},
        {"a narrow frame still gets the least width", 70, QString(300, QLatin1Char('W')), 60},
    };
    for (const Case& c : cases) {
        // Has no scene or view: the geometry must follow from setBoardFrame and configure alone.
        TeamFrameView frame;
        frame.setBoardFrame(QRectF(0, 0, c.frameWidth, 300));
        frame.configure(Qt::red, c.header);
        EXPECT_EQ(frame.chipRect(), QRectF(12, 6, c.chipWidth, 22)) << c.name;
        EXPECT_EQ(frame.labelRect(), QRectF(22, 3, c.chipWidth - 46, 16)) << c.name;
        // Ends 6 before the chip's right edge: a chip 60 wide reaches x 72, and its chevron covers
        // 52 to 66.
        EXPECT_EQ(frame.menuButtonRect(), QRectF(12 + c.chipWidth - 20, 10, 14, 14)) << c.name;
        EXPECT_EQ(frame.chip()->boundingRect().size(), QSizeF(c.chipWidth, 22)) << c.name;
        EXPECT_EQ(frame.chip()->pos(), QPointF(12, 6)) << c.name;
        EXPECT_EQ(frame.menuButton()->pos(), frame.menuButtonRect().topLeft()) << c.name;
    }
}

TEST(TeamFrameView, MenuListsItsEntriesAndReportsTheChosenAction) {
    Board board;
    std::vector<TeamMenuAction> chosen;
    board.frame->onMenu = [&](TeamMenuAction action) { chosen.push_back(action); };
    const QPointF chevron = board.at(board.frame->mapToScene(board.frame->menuButtonRect().center()));
    windowPress(board.viewport(), chevron);
    windowRelease(board.viewport(), chevron);
    // The menu must open without blocking, as the test itself runs the events until it is visible.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return board.frame->menu() && board.frame->menu()->isVisible(); }));
    // The chevron lies on the chip but keeps its press to itself: neither a click on the chip nor
    // a drag may be reported.
    EXPECT_EQ(board.chipClicks, 0);
    EXPECT_TRUE(board.drags.empty());

    QMenu* menu = board.frame->menu();
    QStringList titles;
    // Separators have no text of their own, so a dash stands for them and their places are
    // compared too.
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(titles, QStringList({QStringLiteral("Rename\u2026"), "Add Claude Code", "Add Codex", "Show whole team",
                                   QStringLiteral("—"), "Pause team", "Resume team", QStringLiteral("—"),
                                   "Ungroup (keep consoles)", QStringLiteral("Close team\u2026")}));
    // The actions in menu order without the separators; index therefore advances only past real
    // entries.
    const std::vector<TeamMenuAction> order = {
        TeamMenuAction::rename, TeamMenuAction::addClaude, TeamMenuAction::addCodex, TeamMenuAction::fit,
        TeamMenuAction::pause,  TeamMenuAction::resume,    TeamMenuAction::ungroup,  TeamMenuAction::close};
    size_t index = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // Each entry carries its action as an int in its data, so an entry's title and its action
        // are checked as a pair.
        EXPECT_EQ(action->data().toInt(), int(order[index])) << action->text().toStdString();
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        EXPECT_FALSE(action->isCheckable()) << action->text().toStdString();
        ++index;
    }
    // Below the chevron.
    const QPoint chevronBottom =
        board.viewport()->mapToGlobal(board.at(board.frame->menuButton()->mapToScene(QPointF(0, 16))).toPoint());
    // One pixel of tolerance, because mapping to the screen rounds to whole pixels.
    EXPECT_NEAR(menu->pos().y(), chevronBottom.y(), 1);

    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String("Show whole team")) action->trigger();
    // Exactly one report is expected, which also shows that opening the menu has not chosen
    // anything.
    EXPECT_EQ(chosen, std::vector<TeamMenuAction>{TeamMenuAction::fit});
    menu->close();
}

TEST(TeamFrameView, ThemeRecoloursChipLabelAndChevronButNotTheTeamColour) {
    const cobaltine::ThemePalette dark = cobaltine::ThemeCatalog::palette(std::nullopt, true);
    const cobaltine::ThemePalette light = cobaltine::ThemeCatalog::palette(std::nullopt, false);
    // If both themes had the same card colour, the checks below would pass without any
    // recolouring.
    ASSERT_NE(dark.card, light.card);
    Board board;
    cobaltine::ThemePalette current = dark;
    // The frame gets a function and not a palette. The lambda reads current by reference, so a new
    // theme takes effect by changing current and then calling applyTheme.
    board.frame->setPaletteSource([&] { return current; });
    // The same colour that Board hands to configure; it has to survive both themes.
    const QColor team(0x3C, 0x8C, 0xE8);

    struct Case {
        const char* name;
        const cobaltine::ThemePalette* palette;
    };
    for (const Case& c : std::vector<Case>{{"dark", &dark}, {"light", &light}}) {
        current = *c.palette;
        board.frame->applyTheme();
        EXPECT_EQ(board.frame->chip()->backgroundColour(), toColor(c.palette->card)) << c.name;
        EXPECT_EQ(board.frame->chip()->textColour(), toColor(c.palette->text)) << c.name;
        EXPECT_EQ(board.frame->menuButton()->tint(), toColor(c.palette->textDim())) << c.name;
        EXPECT_EQ(board.frame->chip()->dotColour(), team) << c.name;
        EXPECT_EQ(board.frame->teamColour(), team) << c.name;
        // The chip on screen shows the card colour between the dot and the label.
        const QImage shot = board.view.grab().toImage();
        // 19 to the right and 3 down from the chip's corner, a spot of plain background. Board
        // runs at zoom 1 here, so board points and pixels have the same scale.
        const QPoint inChip =
            board.at(board.frame->mapToScene(board.frame->chipRect().topLeft() + QPointF(19, 3))).toPoint();
        // rgb() leaves the alpha out, so only the visible colour is compared.
        EXPECT_EQ(shot.pixelColor(inChip).rgb(), toColor(c.palette->card).rgb()) << c.name;
    }
    board.frame->configure(QColor(Qt::green), QStringLiteral("OPS"));
    EXPECT_EQ(board.frame->chip()->dotColour(), QColor(Qt::green));
    // The loop ended with the light theme, and configure must change the team's colour without
    // touching the theme's.
    EXPECT_EQ(board.frame->chip()->backgroundColour(), toColor(light.card));
}

TEST(TeamFrameView, CarriesItsIdsAndHeaderForAccessibility) {
    Board board;
    EXPECT_EQ(board.frame->objectName(), "team-frame");
    EXPECT_EQ(board.frame->chip()->objectName(), "team-chip");
    EXPECT_EQ(board.frame->property("accessibleName").toString(), QStringLiteral("FRONTEND · 2 working"));
    EXPECT_EQ(board.frame->chip()->property("accessibleName").toString(), QStringLiteral("FRONTEND · 2 working"));
    EXPECT_EQ(board.frame->menuButton()->property("accessibleName").toString(), "Team menu");
    // The header is also the accessible name of both the frame and the chip, so a change has to
    // reach both.
    board.frame->setHeader(QStringLiteral("FRONTEND · 1 waiting"));
    EXPECT_EQ(board.frame->header(), QStringLiteral("FRONTEND · 1 waiting"));
    EXPECT_EQ(board.frame->chip()->property("accessibleName").toString(), QStringLiteral("FRONTEND · 1 waiting"));
    EXPECT_EQ(board.frame->boardItemKind(), mirvel::BoardItem::Kind::teamFrame);
    // Starting from a child item such as the chip, owning finds the board item it belongs to.
    EXPECT_EQ(mirvel::BoardItem::owning(board.frame->chip()), board.frame);
    // Items with the default z value of 0 are thus drawn in front of the frame and get the presses
    // first.
    EXPECT_LT(board.frame->zValue(), 0);
}

TEST(TeamFrameView, FleetMapLetsGoOfAFrameTheBoardDeleted) {
    mirvel::FleetState fleet;
    const QUuid team = QUuid::createUuid();
    {
        // Leaving this block destroys the scene and with it the frame, while the map keeps its
        // entry. The handle has to notice the deletion by itself and give null afterwards.
        Board board;
        fleet.teamFrames().insert(team, mirvel::ViewHandle<mirvel::TeamFrameHandle>(board.frame));
        ASSERT_TRUE(fleet.teamFrames().value(team));
        EXPECT_EQ(fleet.teamFrames().value(team)->boardFrame(), QRectF(100, 100, 400, 300));
        EXPECT_TRUE(fleet.teamFrames().value(team)->isOnBoard());
    }
    EXPECT_FALSE(fleet.teamFrames().value(team));
    EXPECT_EQ(fleet.teamFrames().value(team).get(), nullptr);
}

TEST(TeamFrameView, RemovedFromTheBoardItIsGone) {
    Board board;
    // QPointer becomes null when the object is deleted, so it can be asked afterwards where a
    // plain pointer could not.
    QPointer<TeamFrameView> frame(board.frame);
    frame->removeFromBoard();
    EXPECT_FALSE(board.scene.items().contains(frame.data()));
    // The frame leaves the scene at once but is deleted later through the event queue. No event
    // loop runs here, so the pending deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
}

}  // namespace
