// The keyboard stays in an orchestrator card's input line while its commands make consoles: what is typed next is
// the next command, never a prompt for a console the last command made.

#include "support/LiveConsoleFixture.h"

#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/Board/BoardHostedWidget.h"
#include "Mirvel/Orchestrator/OrchestratorCardBody.h"
#include "Mirvel/Orchestrator/OrchestratorCardView.h"

#include "support/WindowInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace liveconsoles;

namespace {

class OrchestratorKeyboard : public LiveConsoleTest {
protected:
    void SetUp() override {
        LiveConsoleTest::SetUp();
        // The fake agents record every byte they are sent.
        for (const char* name : {"claude", "codex"})
            testsupport::writeScript(home + QStringLiteral("/bin/") + QLatin1String(name),
                                     "stty raw -echo\n"
                                     "exec cat > \"$HOME/record/$COBALTINE_CONSOLE_ID.in\"\n");
    }

    // Typed into the main window, where the keyboard is.
    void typeIntoWindow(const QString& text) {
        QWindow* window = app->mainWindow().windowHandle();
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
    }
    QByteArray typedInto(const QUuid& id) const {
        return testsupport::readBytes(home + QStringLiteral("/record/") + id.toString(QUuid::WithoutBraces).toUpper() +
                                      QStringLiteral(".in"));
    }
    QList<QUuid> consoles() const {
        QList<QUuid> ids;
        for (const ConsoleRecord& record : model().workspaces().first().consoles) ids << record.id;
        return ids;
    }
};

}  // namespace

TEST_F(OrchestratorKeyboard, ASpawnCommandLeavesTheKeyboardInTheCardsInputLine) {
    ASSERT_NO_FATAL_FAILURE(launch());
    MainWindow& window = app->mainWindow();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto id = model().addOrchestrator();
    ASSERT_TRUE(id);
    auto* orchestrator = dynamic_cast<OrchestratorCardView*>(model().fleet().orchestratorCards().value(*id).get());
    ASSERT_NE(orchestrator, nullptr);
    QLineEdit* input = orchestrator->body()->input();
    // A person's click into the input line.
    BoardScrollView* view = app->boardController().scrollView();
    const QPointF inBody = QPointF(input->mapTo(orchestrator->body(), input->rect().center()));
    const QPointF board = orchestrator->host()->mapToScene(inBody);
    view->center(board);
    testsupport::windowClick(view->viewport(), QPointF(view->mapFromScene(board)));
    ASSERT_TRUE(pumpUntil([&] { return input->hasFocus(); }, 5s));

    typeIntoWindow(QStringLiteral("/spawn 2 codex"));
    ASSERT_TRUE(pumpUntil([&] { return consoles().size() == 2; }, 10s));
    for (const QUuid& console : consoles()) {
        ASSERT_TRUE(pumpUntil([&] { return QFile::exists(home + "/record/" +
                                                         console.toString(QUuid::WithoutBraces).toUpper() + ".in"); },
                              20s));
        EXPECT_FALSE(card(console)->terminalHasFocus());
    }
    EXPECT_TRUE(input->hasFocus());

    // The next command reaches the orchestrator, and no console's child.
    typeIntoWindow(QStringLiteral("open map"));
    EXPECT_TRUE(pumpUntil([&] { return model().fleet().mapOpen(); }, 5s));
    for (const QUuid& console : consoles()) EXPECT_EQ(typedInto(console), "") << console.toString().toStdString();

    // "focus" is the one command that moves the keyboard.
    model().renameConsole(consoles().first(), QStringLiteral("Zarnel"));
    typeIntoWindow(QStringLiteral("focus Zarnel"));
    EXPECT_TRUE(pumpUntil([&] { return card(consoles().first())->terminalHasFocus(); }, 5s));
}
