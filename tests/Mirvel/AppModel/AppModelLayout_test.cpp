/*
 * Checks how cards are arranged in a grid or matched in size, and how the camera and the undo
 * stack follow. A LayoutBoard joins the model to a fake board and gives it slots with cards, whose
 * frames are both the input and the result. A test sets selection, zoom and centre, runs a layout,
 * then compares snapshots of the frames taken before and after. The workspace holds no console
 * records, so these layouts work from the slots and their cards.
 */
#include "AppModelFixture.h"

#include "CobaltineKit/Board/BoardGrid.h"
#include "Mirvel/AppModel/BoardLayout.h"

#include <QUndoStack>

namespace {

// A shown board with cards of the given frames (slot order is id order, so ids are made in a fixed order) on a
// fake board of 1600 × 1000 screen points with an undo stack.
struct LayoutBoard {
    std::unique_ptr<AppModel> model;
    FakeBoard board;
    QUndoStack stack;
    Workspace workspace = Workspace::create("Main", "/tmp/project");
    std::vector<std::unique_ptr<FakeCard>> cards;
    QList<QUuid> ids;
    int beeps = 0;

    // The board and the active workspace are set before the test runs a layout; a slot carries the
    // workspace's id to belong to it. The beep callback captures this, so the object must not
    // move.
    LayoutBoard(std::unique_ptr<AppModel> made, const QList<QRectF>& frames) : model(std::move(made)) {
        board.viewport = QSizeF(1600, 1000);
        board.stack = &stack;
        model->setBoard(&board);
        model->onBeep = [this] { ++beeps; };
        model->project().setProjectPath(workspace.projectPath);
        model->project().setWorkspaces({workspace});
        model->project().setActiveWorkspaceId(workspace.id);
        for (const QRectF& frame : frames) add(frame);
    }

    // Appends to ids and cards together, so ids[i] and cards[i] stand for the same console. The
    // returned pointer is owned by cards and stays valid after the slot is erased.
    FakeCard* add(const QRectF& frame) {
        auto card = std::make_unique<FakeCard>();
        card->frame = frame;
        const QUuid id = QUuid::createUuid();
        model->consoleSlots()[id] = ConsoleSlot{nullptr, ViewHandle<ConsoleCardHandle>(card.get()), {}, workspace.id};
        ids.append(id);
        cards.push_back(std::move(card));
        return cards.back().get();
    }
    // Needs a slot for the id, which is why frames() tests for one first.
    FakeCard* card(const QUuid& id) const { return static_cast<FakeCard*>(model->consoleSlots().at(id).card.get()); }
    // A snapshot by value that later layouts don't alter. Consoles whose slot was erased are left
    // out, so two snapshots are equal only if the same consoles remain.
    std::map<QUuid, QRectF> frames() const {
        std::map<QUuid, QRectF> result;
        for (const QUuid& id : ids)
            if (model->consoleSlots().count(id)) result[id] = card(id)->frame;
        return result;
    }
    // The margins are screen points, so they are divided by the zoom to become board units. At
    // zoom 1 the 1600 × 1000 view leaves 1532 × 844; at zoom 0.5 the left margin alone takes 136
    // units.
    QRectF usable() const {
        const QRectF visible = board.visibleRect();
        return visible.adjusted(68 / board.zoom, 100 / board.zoom, 0, -56 / board.zoom);
    }
};

// The null rectangle marks the start: uniting with it from the outset would rest on how Qt treats
// an empty operand. An empty map gives a null rectangle.
QRectF unionOf(const std::map<QUuid, QRectF>& frames) {
    QRectF all;
    for (const auto& [id, frame] : frames) all = all.isNull() ? frame : all.united(frame);
    return all;
}

// Compares each pair once. QRectF::intersects is false for rectangles that merely share an edge,
// so cards laid side by side without a gap don't count as overlapping.
bool overlapAny(const std::map<QUuid, QRectF>& frames) {
    for (auto a = frames.begin(); a != frames.end(); ++a)
        for (auto b = std::next(a); b != frames.end(); ++b)
            if (a->second.intersects(b->second)) return true;
    return false;
}

}  // namespace

TEST_F(AppModelTest, ArrangeWithASelectedCardLaysEveryCardOutAtItsSnappedSizeCentredAtFullZoom) {
    LayoutBoard b(makeModel(), {{300, 200, 640, 420}, {-900, -300, 510, 305}, {50, -400, 400, 300}});
    // The selected card sets the size for the others: its 510 × 305 becomes 520 × 300, which fits
    // rounding to the nearest multiple of 20 with halves going up.
    b.board.selected = b.cards[1].get();
    b.model->layout().arrangeInGrid();

    const auto frames = b.frames();
    for (const auto& [id, frame] : frames) EXPECT_EQ(frame.size(), QSizeF(520, 300));
    EXPECT_FALSE(overlapAny(frames));
    EXPECT_EQ(b.board.zoom, 1.0);
    // The block is centred on the uncovered board, to the grid.
    const QRectF block = unionOf(frames);
    // Exact centring can't be asked for, since moving the block onto the grid may shift it; one
    // grid step is the allowance.
    EXPECT_LE(std::abs(block.center().x() - b.usable().center().x()), BoardGrid::step);
    EXPECT_LE(std::abs(block.center().y() - b.usable().center().y()), BoardGrid::step);
    EXPECT_TRUE(b.usable().contains(block));
    // Reading order: the card on the top row left goes first.
    EXPECT_EQ(b.card(b.ids[2])->frame.topLeft(), block.topLeft());
    // Three cards moved, yet one undo step brings them back together.
    EXPECT_EQ(b.stack.count(), 1);
    EXPECT_EQ(b.stack.undoText(), "Arrange in Grid");
}

TEST_F(AppModelTest, ArrangeFromHalfZoomFirstJumpsToFullZoomAboutTheSameCentre) {
    LayoutBoard b(makeModel(), {{0, 0, 640, 420}, {700, 0, 640, 420}});
    b.board.zoom = 0.5;
    b.board.centre = QPointF(300, 200);
    // Nothing is selected here, so the focused card supplies the size. Its 640 × 420 is unchanged
    // by snapping.
    b.board.focused = b.cards[0].get();
    b.model->layout().arrangeInGrid();
    EXPECT_EQ(b.board.zoom, 1.0);
    EXPECT_EQ(b.board.centre, QPointF(300, 200));
    for (const auto& [id, frame] : b.frames()) EXPECT_EQ(frame.size(), QSizeF(640, 420));
}

TEST_F(AppModelTest, ArrangeWithNothingSelectedTilesTheVisibleBoard) {
    LayoutBoard b(makeModel(), {{0, 0, 320, 200}, {2000, 0, 320, 200}, {0, 3000, 320, 200}, {-5000, 0, 320, 200}});
    // With neither a selected nor a focused card the size comes from the view instead of from a
    // card, so the four distant cards come back into it.
    b.model->layout().arrangeInGrid();
    const auto frames = b.frames();
    EXPECT_FALSE(overlapAny(frames));
    EXPECT_TRUE(b.usable().contains(unionOf(frames)));
    // Equal cells that fill the view, larger than the cards were.
    for (const auto& [id, frame] : frames) {
        EXPECT_EQ(frame.size(), frames.begin()->second.size());
        EXPECT_GT(frame.width(), 320);
    }
}

TEST_F(AppModelTest, UndoBringsBackFramesZoomAndCentreAndRedoTheGrid) {
    LayoutBoard b(makeModel(), {{300, 200, 640, 420}, {-900, -300, 500, 300}, {50, -1400, 400, 300}});
    b.board.zoom = 0.5;
    b.board.centre = QPointF(-100, -300);
    // Taken before the layout and compared again after the undo.
    const auto before = b.frames();
    b.board.selected = b.cards[0].get();
    b.model->layout().arrangeInGrid();
    const auto arranged = b.frames();
    const double arrangedZoom = b.board.zoom;
    const QPointF arrangedCentre = b.board.centre;
    // Without a real change the undo checks below would pass without proving anything.
    ASSERT_NE(arranged, before);

    ASSERT_TRUE(b.stack.canUndo());
    b.stack.undo();
    EXPECT_EQ(b.frames(), before);
    EXPECT_EQ(b.board.zoom, 0.5);
    EXPECT_EQ(b.board.centre, QPointF(-100, -300));
    EXPECT_EQ(b.stack.redoText(), "Arrange in Grid");

    b.stack.redo();
    // Redo has to restore the arranged frames together with the zoom and centre that went with
    // them.
    EXPECT_EQ(b.frames(), arranged);
    EXPECT_EQ(b.board.zoom, arrangedZoom);
    EXPECT_EQ(b.board.centre, arrangedCentre);
    EXPECT_EQ(b.stack.undoText(), "Arrange in Grid");
}

TEST_F(AppModelTest, UndoAfterEveryArrangedConsoleClosedDoesNothing) {
    LayoutBoard b(makeModel(), {{300, 200, 640, 420}, {-900, -300, 500, 300}});
    b.model->layout().arrangeInGrid();
    // A console made after the arrange keeps its frame; the arranged ones are gone.
    const QRectF later(5000, 5000, 320, 200);
    FakeCard* newer = b.add(later);
    b.model->consoleSlots().erase(b.ids[0]);
    b.model->consoleSlots().erase(b.ids[1]);
    b.board.zoom = 0.7;
    // The undo step refers to two consoles that have no slot any more, so neither the newer card
    // nor the zoom may change. An ordinary step would be redoable afterwards; with canUndo and
    // canRedo both false it has left the stack.
    b.stack.undo();
    EXPECT_EQ(newer->frame, later);
    EXPECT_EQ(b.board.zoom, 0.7);
    EXPECT_FALSE(b.stack.canUndo());
    EXPECT_FALSE(b.stack.canRedo());
}

TEST_F(AppModelTest, WithoutAWindowTheLayoutHappensWithoutAnUndo) {
    LayoutBoard b(makeModel(), {{300, 200, 640, 420}, {-900, -300, 500, 300}});
    // The board then offers no undo stack. The local one still exists but is not attached, so its
    // count has to stay 0.
    b.board.stack = nullptr;
    const auto before = b.frames();
    b.model->layout().arrangeInGrid();
    EXPECT_NE(b.frames(), before);
    EXPECT_EQ(b.stack.count(), 0);
}

TEST_F(AppModelTest, ArrangeWithNoCardOnTheBoardDoesNothing) {
    LayoutBoard b(makeModel(), {{300, 200, 640, 420}});
    // The slot stays in the model; being off the board is what leaves the card out, and with no
    // card left the zoom is kept too.
    b.cards[0]->onBoard = false;  // another workspace's card
    b.board.zoom = 0.5;
    b.model->layout().arrangeInGrid();
    EXPECT_EQ(b.cards[0]->frame, QRectF(300, 200, 640, 420));
    EXPECT_EQ(b.board.zoom, 0.5);
    EXPECT_EQ(b.stack.count(), 0);
}

TEST_F(AppModelTest, MatchSelectedSizeStartsAtTheTopLeftCardsSnappedCorner) {
    // Two rows: the top one holds two cards, the lower one a third.
    LayoutBoard b(makeModel(), {{107, 53, 400, 300}, {600, 60, 500, 350}, {100, 700, 640, 420}});
    // At zoom 0.8 the 1600 × 1000 viewport spans 2000 × 1250 board units, enough for three cards
    // of 500 × 360 without moving the camera.
    b.board.zoom = 0.8;
    b.board.centre = QPointF(700, 500);
    b.board.selected = b.cards[1].get();
    b.model->layout().matchSelectedSize();

    const auto frames = b.frames();
    // The selected card is 500 × 350: the width is kept and the height becomes 360.
    for (const auto& [id, frame] : frames) EXPECT_EQ(frame.size(), QSizeF(500, 360));
    EXPECT_EQ(unionOf(frames).topLeft(), QPointF(100, 60));
    // The first card starts at (107, 53), which snaps to (100, 60). It anchors the block although
    // another card is the selected one.
    EXPECT_EQ(b.card(b.ids[0])->frame.topLeft(), QPointF(100, 60));
    EXPECT_FALSE(overlapAny(frames));
    EXPECT_EQ(b.board.zoom, 0.8);  // in view: the camera stays
    EXPECT_EQ(b.stack.undoText(), "Match Selected Size");
    EXPECT_EQ(b.beeps, 0);
}

TEST_F(AppModelTest, MatchSelectedSizeBeepsAndChangesNothingWithoutASelectionOrBoard) {
    struct Case {
        const char* name;
        // Runs on the finished board, since the rows need its cards and model.
        std::function<void(LayoutBoard&)> arrange;
    };
    const Case cases[] = {
        {"nothing selected", [](LayoutBoard&) {}},
        {"selected card off the board",
         [](LayoutBoard& b) {
             b.board.selected = b.cards[0].get();
             b.cards[0]->onBoard = false;
         }},
        {"no workspace shown",
         [](LayoutBoard& b) {
             b.board.selected = b.cards[0].get();
             b.model->project().setActiveWorkspaceId(std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        LayoutBoard b(makeModel(), {{107, 53, 400, 300}, {600, 60, 500, 350}});
        c.arrange(b);
        // Taken after the row's setup, so the comparison covers matchSelectedSize alone.
        const auto before = b.frames();
        b.model->layout().matchSelectedSize();
        EXPECT_EQ(b.beeps, 1) << c.name;
        EXPECT_EQ(b.frames(), before) << c.name;
        EXPECT_EQ(b.stack.count(), 0) << c.name;
    }
}

TEST_F(AppModelTest, ALayoutThatLeavesTheViewFitsTheCamera) {
    // Twelve cards of 1000 × 800 can't lie in a 1600 × 1000 view at full zoom.
    QList<QRectF> frames;
    for (int i = 0; i < 12; ++i) frames.append(QRectF(i * 1100, 0, 1000, 800));
    LayoutBoard b(makeModel(), frames);
    b.board.selected = b.cards[0].get();
    b.model->layout().arrangeInGrid();
    // A usable width of 1532 holds one card of 1000 per row at zoom 1, and twelve rows of 800 are
    // far too tall, so the zoom has to drop. The next check uses the usable area at that new zoom.
    EXPECT_LT(b.board.zoom, 1.0);
    EXPECT_TRUE(b.usable().contains(unionOf(b.frames())));
}
