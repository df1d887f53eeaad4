#include "Mirvel/Board/BoardViewControl.h"

#include "Mirvel/AppModel/ConsoleCardHandle.h"

#include "BoardControllerFixture.h"

namespace {

// A card the model can hold: the board's test card that is also a console card handle.
class HandledCard : public testsupport::BoardTestCard, public mirvel::ConsoleCardHandle {
public:
    using BoardTestCard::BoardTestCard;
    void hideNotice() override {}
    void setLinked(bool) override {}
};

}  // namespace

namespace boardtest {

TEST_F(BoardControllerTest, TheModelsClickInterceptSeesConsoleCardsByTheirHandle) {
    mirvel::BoardViewControl control(board.get());
    auto* handled = new HandledCard(QRectF(-500, 400, 400, 300));
    board->appendCard(handled);
    QList<mirvel::ConsoleCardHandle*> offered;
    control.setOnCardClickIntercept([&](mirvel::ConsoleCardHandle* card) {
        offered.append(card);
        return true;
    });
    ASSERT_TRUE(board->onCardClickIntercept);
    EXPECT_TRUE(board->onCardClickIntercept(handled));
    EXPECT_FALSE(board->onCardClickIntercept(a)) << "a card without a handle is not the model's";
    EXPECT_EQ(offered, QList<mirvel::ConsoleCardHandle*>{handled});
    control.setOnCardClickIntercept({});
    EXPECT_FALSE(board->onCardClickIntercept);

    // Without a controller there is nothing to intercept.
    mirvel::BoardViewControl viewOnly(view);
    viewOnly.setOnCardClickIntercept([](mirvel::ConsoleCardHandle*) { return true; });
    EXPECT_FALSE(board->onCardClickIntercept);
    EXPECT_EQ(viewOnly.visibleRect(), view->visibleRect());
}

}  // namespace boardtest
