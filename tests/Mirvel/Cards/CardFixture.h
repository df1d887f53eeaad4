#pragma once

#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Widgets/ChromeLook.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "support/BoardScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace cardtest {

using cobaltine::AgentKind;
using cobaltine::TerminalFront;
using cobaltine::TerminalHost;
using mirvel::ChromeLook;
using mirvel::ConsoleCardView;
using testsupport::BoardScene;

// Board preferences for one test; the default look again afterwards.
struct LookGuard {
    explicit LookGuard(const cobaltine::BoardPrefs& board) {
        ChromeLook look = ChromeLook::current();
        look.board = board;
        ChromeLook::setSource([look] { return look; });
    }
    ~LookGuard() { ChromeLook::setSource({}); }
};

// A console card at (100, 200) on a shown board, around a terminal host made for the board.
class CardTest : public ::testing::Test {
protected:
    BoardScene board;
    TerminalHost host{TerminalFront::boardItem, TerminalHost::defaultFont(12), 500,
                      cobaltine::TerminalCursorStyle::steadyBlock};
    ConsoleCardView* card = nullptr;
    std::vector<QRectF> moved;
    std::vector<QRectF> resized;
    int selects = 0;

    void SetUp() override { make(AgentKind::claude); }

    void make(AgentKind agent) {
        delete card;
        card = new ConsoleCardView(&host, QStringLiteral("Builder"), agent, Qt::red);
        board.scene.addItem(card);
        card->setBoardFrame(QRectF(100, 200, 640, 420));
        card->onMoved = [this](const QRectF& frame) { moved.push_back(frame); };
        card->onResized = [this](const QRectF& frame) { resized.push_back(frame); };
        card->onSelect = [this] { ++selects; };
    }

    // Looks at the card at `zoom`, with the zoom handed to the card as the board controller does.
    void look(qreal zoom) {
        board.look(card->boardFrame().center(), zoom);
        card->setBoardZoom(zoom);
    }

    void TearDown() override { delete card; }
};

}  // namespace cardtest
