// Renaming in the real application under an X server, as a person does it: a card's name edited in place with a
// pasted line break keeps to one line, and a team renamed from its menu shows the new name on its frame at once.

#include "CobaltineKit/Board/TeamPlanner.h"
#include "CobaltineKit/Records/Workspace.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/Files.h"
#include "support/OutsideSession.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::OutsideApp;
using testsupport::pollUntil;

namespace {

const QRectF kCardFrame(0, 100, 640, 420);
// Long enough that the team's chip takes the frame's whole width, which puts its menu button at a known place.
const QString kTeamName = QStringLiteral("The night shift crew who keep the builds green, the reviews short and the "
                                         "release notes honest");

class RenamesOutside : public ::testing::Test {
protected:
    OutsideApp app;
    QString project;
    QUuid console = QUuid::createUuid();
    QUuid team = QUuid::createUuid();
    QRectF teamFrame;

    void SetUp() override {
        if (!testsupport::inOutsideSession()) return;
        project = app.openAtStart();
        app.useAgent(QStringLiteral("TQ_CLAUDE_BIN"), QStringLiteral("claude"), "printf 'ready\\r\\n'\nexec sleep 600\n");

        Workspace board = Workspace::create(QStringLiteral("Workspace 1"), project);
        teamFrame = *TeamLayout::frame({kCardFrame});
        board.camera.x = teamFrame.center().x();
        board.camera.y = teamFrame.center().y();
        ConsoleRecord record;
        record.id = console;
        record.agent = AgentKind::claude;
        record.name = QStringLiteral("Builder");
        record.frame = BoardRect::fromRect(kCardFrame);
        record.cwd = project;
        record.createdAt = QDateTime::currentDateTimeUtc();
        record.teamId = team;
        board.consoles.append(record);
        TeamRecord crew;
        crew.id = team;
        crew.name = kTeamName;
        crew.frame = BoardRect::fromRect(teamFrame);
        crew.createdAt = QDateTime::currentDateTimeUtc();
        board.teams.append(crew);
        ASSERT_FALSE(WorkspaceStore(app.data).save(board).has_value());
    }

    Workspace saved() const {
        const QList<Workspace> boards = WorkspaceStore(app.data).load(project).workspaces;
        return boards.isEmpty() ? Workspace() : boards.first();
    }
    QPoint onScreen(const QPointF& board) const { return app.boardToScreen(board, teamFrame.center()); }
    // The team chip's label as drawn now.
    QImage teamLabel(const QString& name) const {
        const QPoint topLeft = onScreen(teamFrame.topLeft() + QPointF(34, 9));
        const QPoint bottomRight = onScreen(teamFrame.topRight() + QPointF(-36, 25));
        return QImage(app.screenshot(name)).copy(QRect(topLeft, bottomRight));
    }
};

}  // namespace

TEST_F(RenamesOutside, APastedLineBreakInACardsNameBecomesASpace) {
    if (!testsupport::inOutsideSession())
        return testsupport::runInOutsideSession(testsupport::personTools() << QStringLiteral("xclip"));
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(pollUntil([&] { return saved().consoles.size() == 1; }, 10s));

    // The clipboard holds two lines; the name is double-clicked, the clipboard pasted over it, Return pressed.
    QProcess clipboard;
    clipboard.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(clipboard.waitForStarted());
    clipboard.write("Code\nReviewer");
    clipboard.closeWriteChannel();
    ASSERT_TRUE(clipboard.waitForFinished(5000));
    // On a busy machine the paste can miss the new editor (the clipboard is fetched from xclip while the keys
    // go on): a person who sees the old name left tries again.
    bool renamed = false;
    for (int attempt = 0; attempt < 3 && !renamed; ++attempt) {
        ASSERT_TRUE(app.click(onScreen(kCardFrame.topLeft() + QPointF(70, 15)), 2));
        ASSERT_TRUE(app.key(QStringLiteral("ctrl+v")));
        ASSERT_TRUE(app.key(QStringLiteral("Return")));
        renamed = pollUntil([&] { return saved().consoles.value(0).name != QStringLiteral("Builder"); }, 10s);
    }
    EXPECT_TRUE(renamed) << app.screenshot(QStringLiteral("renamed.png")).toStdString();
    EXPECT_EQ(saved().consoles.value(0).name, QStringLiteral("Code Reviewer"));
    EXPECT_TRUE(app.terminate()) << app.log().toStdString();
}

TEST_F(RenamesOutside, ATeamRenamedFromItsMenuShowsItsNewNameOnItsFrameAtOnce) {
    if (!testsupport::inOutsideSession()) return testsupport::runInOutsideSession(testsupport::personTools());
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(pollUntil([&] { return saved().teams.size() == 1; }, 10s));
    // The frame drawn and still: its label looks the same in two pictures in a row.
    QImage before;
    ASSERT_TRUE(pollUntil(
        [&] {
            const QImage now = teamLabel(QStringLiteral("before.png"));
            const bool still = !now.isNull() && now == before;
            before = now;
            return still;
        },
        15s));

    // The chip's menu button, at the right end of the chip; the menu it opens is drawn below it (popup menus are
    // not in the accessibility tree, so the picture tells when it is up).
    const QPoint button = onScreen(teamFrame.topLeft() + QPointF(teamFrame.width() - 25, 17));
    const auto belowButton = [&](const QString& name) {
        return QImage(app.screenshot(name)).copy(QRect(button + QPoint(-40, 20), QSize(120, 60)));
    };
    const QImage closed = belowButton(QStringLiteral("closed.png"));
    ASSERT_TRUE(app.click(button));
    ASSERT_TRUE(pollUntil([&] { return belowButton(QStringLiteral("menu.png")) != closed; }, 10s));
    ASSERT_TRUE(app.key(QStringLiteral("Down")));
    ASSERT_TRUE(app.key(QStringLiteral("Return")));
    ASSERT_TRUE(app.waitFor(QStringLiteral("push button"), QStringLiteral("Rename")).has_value())
        << app.screenshot(QStringLiteral("question.png")).toStdString();
    ASSERT_TRUE(app.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(app.type(QStringLiteral("Servers, who keep the lights on and the queues short, day and night alike")));
    ASSERT_TRUE(app.key(QStringLiteral("Return")));
    ASSERT_TRUE(pollUntil([&] { return saved().teams.value(0).name.startsWith(QStringLiteral("Servers")); }, 10s));

    // Nothing else happens on the board: the frame must show the name by itself.
    EXPECT_TRUE(pollUntil([&] { return teamLabel(QStringLiteral("after.png")) != before; }, 5s))
        << app.dir.filePath(QStringLiteral("after.png")).toStdString();
    EXPECT_TRUE(app.terminate()) << app.log().toStdString();
}
