// An orchestrator card in the real application under an X server, driven as a person drives it: a click into its
// input line, then typed lines. Messages reach the program that asked for bracketed paste as a paste and the one
// that did not as plain keys; after "/spawn 2 codex" the next line is still the card's; a preset named with a
// hyphen deploys, its Claude seat on the default Claude account; a count with a minus sign starts nothing.

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Records/Workspace.h"
#include "CobaltineKit/Store/PresetStore.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/OutsideSession.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::OutsideApp;
using testsupport::pollUntil;
using testsupport::readBytes;

namespace {

// Claude Code and Codex stand-ins: in a console each records every byte it is sent, and only the Claude one asks
// for bracketed paste, as the real agents do; run headless (the board assistant) the Claude one fails.
const QByteArray kPastingAgent = R"(if [ "$1" = "-p" ]; then cat > /dev/null; echo "no assistant here" >&2; exit 1; fi
stty raw -echo
printf '\033[?2004h'
printf 'ready\r\n'
exec cat > "$HOME/record/$COBALTINE_CONSOLE_ID.in"
)";
const QByteArray kPlainAgent = R"(stty raw -echo
printf 'ready\r\n'
exec cat > "$HOME/record/$COBALTINE_CONSOLE_ID.in"
)";

const QRectF kOrchestratorFrame(0, 0, 340, 460);
const QPointF kCameraCentre(520, 420);

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

class OrchestratorCardOutside : public ::testing::Test {
protected:
    OutsideApp app;
    QString project;
    QUuid paster = QUuid::createUuid();
    QUuid plain = QUuid::createUuid();
    QUuid orchestrator = QUuid::createUuid();
    QUuid defaultAccount;

    void SetUp() override {
        if (!testsupport::inOutsideSession()) return;
        project = app.openAtStart();
        ASSERT_TRUE(QDir().mkpath(app.home + QStringLiteral("/record")));
        app.useAgent(QStringLiteral("TQ_CLAUDE_BIN"), QStringLiteral("claude"), kPastingAgent);
        app.useAgent(QStringLiteral("TQ_CODEX_BIN"), QStringLiteral("codex"), kPlainAgent);

        // The user's default Claude account (its token stays out of this test's keyring).
        ClaudeAccountStore accounts(app.data, std::make_shared<MemorySecretStore>(),
                                    [] { return QDateTime::currentDateTimeUtc(); });
        const auto added = accounts.add(QStringLiteral("Home"), testsupport::fakeClaudeToken('H'));
        ASSERT_TRUE(added.ok());
        defaultAccount = added->id;
        ASSERT_EQ(accounts.setDefaultAccount(defaultAccount), std::nullopt);
        // A preset of the user's whose name has a hyphen.
        PresetRecord preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Full-Stack Team");
        preset.teams = {PresetTeam{QStringLiteral("Full-Stack crew"), TeamRole::general, {TeamSeat{AgentKind::claude, {}}}}};
        ASSERT_EQ(PresetStore(app.data).save(preset), std::nullopt);

        // The board: the orchestrator, linked to a Claude and a Codex console, in the middle of the view.
        Workspace board = Workspace::create(QStringLiteral("Workspace 1"), project);
        board.camera.x = kCameraCentre.x();
        board.camera.y = kCameraCentre.y();
        const std::pair<QUuid, AgentKind> consoles[] = {{paster, AgentKind::claude}, {plain, AgentKind::codex}};
        for (int i = 0; i < 2; ++i) {
            ConsoleRecord console;
            console.id = consoles[i].first;
            console.agent = consoles[i].second;
            console.name = i == 0 ? QStringLiteral("Paster") : QStringLiteral("Plain");
            console.frame = BoardRect::fromRect(QRectF(400, i * 460, 640, 420));
            console.cwd = project;
            console.createdAt = QDateTime::currentDateTimeUtc();
            board.consoles.append(console);
        }
        OrchestratorRecord record;
        record.id = orchestrator;
        record.name = QStringLiteral("Orchestrator");
        record.frame = BoardRect::fromRect(kOrchestratorFrame);
        record.linkedConsoleIds = {paster, plain};
        board.orchestrators.append(record);
        ASSERT_FALSE(WorkspaceStore(app.data).save(board).has_value());
    }

    QByteArray typedInto(const QUuid& console) const {
        return readBytes(app.home + QStringLiteral("/record/") + idText(console) + QStringLiteral(".in"));
    }
    bool started(const QUuid& console) const {
        return QFile::exists(app.home + QStringLiteral("/record/") + idText(console) + QStringLiteral(".in"));
    }
    // The board as saved now.
    Workspace saved() const {
        const QList<Workspace> boards = WorkspaceStore(app.data).load(project).workspaces;
        return boards.isEmpty() ? Workspace() : boards.first();
    }
    QList<ConsoleRecord> consolesOf(AgentKind agent) const {
        QList<ConsoleRecord> found;
        for (const ConsoleRecord& console : saved().consoles)
            if (console.agent == agent) found << console;
        return found;
    }
    QStringList log() const {
        QStringList lines;
        for (const OrchestratorRecord& record : saved().orchestrators)
            for (const OrchestratorLogLine& line : record.log) lines << line.text;
        return lines;
    }
    // Where a point of the board lies on the screen, the camera standing where the saved board puts it.
    QPoint onScreen(const QPointF& board) const { return app.boardToScreen(board, kCameraCentre); }
    void line(const QString& text) {
        ASSERT_TRUE(app.type(text));
        ASSERT_TRUE(app.key(QStringLiteral("Return")));
    }
};

}  // namespace

TEST_F(OrchestratorCardOutside, LinesTypedIntoTheCardGoWhereAPersonMeansThem) {
    if (!testsupport::inOutsideSession()) return testsupport::runInOutsideSession(testsupport::personTools());
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(pollUntil([&] { return started(paster) && started(plain); }, 20s)) << app.log().toStdString();

    // A click into the input line at the foot of the card.
    const QPoint input = onScreen(kOrchestratorFrame.bottomLeft() + QPointF(120, -24));
    ASSERT_TRUE(app.click(input));
    const QString before = app.screenshot(QStringLiteral("before.png"));
    ASSERT_NO_FATAL_FAILURE(line(QStringLiteral(">hello both")));
    EXPECT_TRUE(pollUntil([&] { return typedInto(plain) == "hello both\r"; }, 10s))
        << "the program that never asked for bracketed paste: " << typedInto(plain).toStdString() << "\n"
        << before.toStdString();
    EXPECT_TRUE(pollUntil([&] { return typedInto(paster) == "\x1b[200~hello both\x1b[201~\r"; }, 10s))
        << typedInto(paster).toStdString();

    // Two new consoles, and the next line is still the card's.
    ASSERT_NO_FATAL_FAILURE(line(QStringLiteral("/spawn 2 codex")));
    ASSERT_TRUE(pollUntil([&] { return consolesOf(AgentKind::codex).size() == 3; }, 15s)) << log().join('\n').toStdString();
    QList<QUuid> spawned;
    for (const ConsoleRecord& console : consolesOf(AgentKind::codex))
        if (console.id != plain) spawned << console.id;
    ASSERT_TRUE(pollUntil([&] { return started(spawned[0]) && started(spawned[1]); }, 15s));
    ASSERT_NO_FATAL_FAILURE(line(QStringLiteral(">after the spawn")));
    EXPECT_TRUE(pollUntil([&] { return typedInto(plain).endsWith("after the spawn\r"); }, 10s))
        << typedInto(plain).toStdString() << "\n" << app.screenshot(QStringLiteral("after-spawn.png")).toStdString();
    for (const QUuid& console : spawned) EXPECT_EQ(typedInto(console), "") << "nothing typed into a new console";

    // A preset named with a hyphen; its Claude seat runs on the default Claude account.
    ASSERT_NO_FATAL_FAILURE(line(QStringLiteral("/deploy preset Full-Stack Team")));
    std::optional<QUuid> crew;
    EXPECT_TRUE(pollUntil(
        [&] {
            for (const TeamRecord& team : saved().teams)
                if (team.name == QStringLiteral("Full-Stack crew")) crew = team.id;
            return crew.has_value();
        },
        15s))
        << log().join('\n').toStdString();
    if (crew) {
        ASSERT_TRUE(pollUntil(
            [&] {
                for (const ConsoleRecord& console : saved().consoles)
                    if (console.teamId == crew) return true;
                return false;
            },
            10s));
        for (const ConsoleRecord& console : saved().consoles) {
            if (console.teamId == crew) {
                EXPECT_EQ(console.claudeAccountId, defaultAccount) << console.name.toStdString();
            }
        }
    }

    // A count with a minus sign: the assistant is asked (and fails here), nothing starts.
    const qsizetype claudes = consolesOf(AgentKind::claude).size();
    ASSERT_NO_FATAL_FAILURE(line(QStringLiteral("/spawn -5 claudes")));
    EXPECT_TRUE(pollUntil([&] { return log().join('\n').contains(QStringLiteral("nothing was run")); }, 20s))
        << log().join('\n').toStdString();
    EXPECT_EQ(consolesOf(AgentKind::claude).size(), claudes);
    app.screenshot(QStringLiteral("end.png"));
    EXPECT_TRUE(app.terminate()) << app.log().toStdString();
}
