/*
 * Deploys presets onto a board through the model's teams() and saves boards as presets, then
 * checks the board, the workspace file and presets.json. Each test builds a PresetBoard, which
 * puts one workspace straight into the model and answers the model's text question from a field
 * instead of a dialog. Deploying goes by name or by a record made in the test, and its result is
 * read back through shown(). Saving takes the name from that answer and writes under the store's
 * root, where the tests look at the raw file too. The fleet revision is compared before and after
 * a call to see whether the change was announced.
 */
#include "AppModelFixture.h"

#include "CobaltineKit/Store/PresetStore.h"
#include "Mirvel/AppModel/TeamsModel.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A model with an open project and one shown board, and what its text question is asked and answers.
struct PresetBoard {
    std::unique_ptr<AppModel> model;
    Workspace workspace = Workspace::create("Main board", "/tmp/project");
    // Returned to the model as it stands: nullopt means the question was cancelled, while an empty
    // or blank string means it was confirmed without a usable name. Set it before calling
    // saveBoardAsPreset.
    std::optional<QString> answer;
    // Grows by four entries per question: message, informative text, prefilled text and confirm
    // label. An absent informative text is recorded as "-", so the positions stay fixed.
    QStringList asked;

    explicit PresetBoard(std::unique_ptr<AppModel> made) : model(std::move(made)) {
        // The project is set up in memory rather than opened, so nothing has to wait for a search
        // path or exist on disk. The active id matters: without it a deploy finds no board to add
        // teams to.
        model->project().setProjectPath(workspace.projectPath);
        model->project().setWorkspaces({workspace});
        model->project().setActiveWorkspaceId(workspace.id);
        // The callback keeps a pointer to this object, so a PresetBoard has to stay where it was
        // constructed for as long as the model can ask.
        model->setTextAsker([this](const QString& message, const std::optional<QString>& informative,
                                   const QString& text, const QString& confirm) {
            asked << message << informative.value_or("-") << text << confirm;
            return answer;
        });
    }
    // Reads the model's own first workspace. The workspace member is only the copy that was put
    // in, so deployed teams don't show up there.
    const Workspace& shown() const { return model->workspaces().constFirst(); }
    QString presetsFile() const { return model->store()->root() + "/presets.json"; }
};

// Reads the raw file instead of going through PresetStore, so it shows just what was written and
// in which order. Bytes that don't parse as a JSON array give an empty list, and an entry without
// a name gives an empty string.
QStringList presetNames(const QString& file) {
    QStringList names;
    const QJsonArray presets = QJsonDocument::fromJson(readBytes(file)).array();
    for (const QJsonValue& preset : presets) names << preset.toObject().value("name").toString();
    return names;
}

}  // namespace

TEST_F(AppModelTest, DeployingByAFoldedNameFindsTheBuiltInDevHQ) {
    // The spellings differ in case, in outer blanks and in the inner gap (two spaces, or a tab),
    // so a match needs all three evened out.
    const char* names[] = {"dev  hq", "  Dev HQ ", "DEV\thq"};
    for (const char* name : names) {
        PresetBoard b(makeModel());
        // Taken after the board is set up, so that only the deploy counts: three team launches and
        // the deploy itself make the 4 expected below.
        const qint64 revision = b.model->fleet().revision();
        EXPECT_EQ(b.model->teams().deployPresetNamed(QString::fromUtf8(name)), PresetDeployResult::deployed) << name;
        // Has to stop the test on failure, because the next lines index teams 0 to 2.
        ASSERT_EQ(b.shown().teams.size(), 3) << name;
        EXPECT_EQ(b.shown().teams[0].name, "Frontend") << name;
        EXPECT_EQ(b.shown().teams[1].name, "Backend") << name;
        EXPECT_EQ(b.shown().teams[2].name, "Review") << name;
        EXPECT_EQ(b.shown().consoles.size(), 12) << name;
        // At least one per launch and one for the deploy.
        EXPECT_GE(b.model->fleet().revision(), revision + 4) << name;
        // The teams keep clear of one another.
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                EXPECT_FALSE(b.shown().teams[i].frame.rect().intersects(b.shown().teams[j].frame.rect())) << name;
    }
}

TEST_F(AppModelTest, DeployedTeamsReachTheWorkspaceFile) {
    PresetBoard b(makeModel());
    ASSERT_EQ(b.model->teams().deployPresetNamed("dev hq"), PresetDeployResult::deployed);
    // Saves are delayed, so the flush writes the board now; without it the load could run before
    // the file exists.
    b.model->project().saver().flush();
    const auto loaded = store->load("/tmp/project");
    ASSERT_EQ(loaded.workspaces.size(), 1);
    EXPECT_EQ(loaded.workspaces[0].teams.size(), 3);
    EXPECT_EQ(loaded.workspaces[0].consoles.size(), 12);
    for (const TeamRecord& team : loaded.workspaces[0].teams) {
        int members = 0;
        // The comparison adds 1 or 0. Counting per team catches an uneven split such as 5, 4 and
        // 3, which the total of 12 would let through.
        for (const ConsoleRecord& console : loaded.workspaces[0].consoles) members += console.teamId == team.id;
        EXPECT_EQ(members, 4) << team.name.toStdString();
    }
}

TEST_F(AppModelTest, DevHQBringsItsOrchestratorNamedAndLinkedToItsThreeTeams) {
    PresetBoard b(makeModel());
    ASSERT_EQ(b.model->teams().deployPresetNamed("Dev HQ"), PresetDeployResult::deployed);
    ASSERT_EQ(b.shown().orchestrators.size(), 1);
    const OrchestratorRecord& orchestrator = b.shown().orchestrators[0];
    EXPECT_EQ(orchestrator.name, "Orchestrator");
    ASSERT_EQ(b.shown().teams.size(), 3);
    // List equality also checks the order: links follow the order of the teams on the board.
    EXPECT_EQ(orchestrator.linkedTeamIds,
              (QList<QUuid>{b.shown().teams[0].id, b.shown().teams[1].id, b.shown().teams[2].id}));
    EXPECT_TRUE(orchestrator.linkedConsoleIds.isEmpty());
    for (const TeamRecord& team : b.shown().teams)
        EXPECT_FALSE(orchestrator.frame.rect().intersects(team.frame.rect())) << team.name.toStdString();

    // The name and the links reach the file.
    b.model->project().saver().flush();
    const auto loaded = store->load("/tmp/project");
    ASSERT_EQ(loaded.workspaces.size(), 1);
    ASSERT_EQ(loaded.workspaces[0].orchestrators.size(), 1);
    EXPECT_EQ(loaded.workspaces[0].orchestrators[0].name, "Orchestrator");
    EXPECT_EQ(loaded.workspaces[0].orchestrators[0].linkedTeamIds.size(), 3);
}

TEST_F(AppModelTest, OrchestratorIndexesThatNameNoLaunchedTeamLinkNothingAndARepeatUnlinks) {
    PresetBoard b(makeModel());
    const QList<TeamSeat> one{TeamSeat{AgentKind::codex, std::nullopt}};
    PresetRecord preset;
    preset.name = "Odd links";
    preset.teams = {
        {"Seatless", TeamRole::general, {}}, {"Kept", TeamRole::backend, one}, {"Twice", TeamRole::docs, one}};
    // 0 launched nothing, 7 and -1 are outside the list, 2 is listed twice.
    preset.orchestrators = {{"Lead", {0, 7, -1, 1, 2, 2}}, {"Idle", {}}};
    b.model->teams().deployPreset(preset);

    ASSERT_EQ(b.shown().teams.size(), 2);
    ASSERT_EQ(b.shown().orchestrators.size(), 2);
    EXPECT_EQ(b.shown().orchestrators[0].name, "Lead");
    // Indexes count in the preset's list, not on the board, where "Seatless" is absent and "Kept"
    // is team 0. Tracing Lead: 0, 7 and -1 link nothing, 1 links "Kept", the first 2 links "Twice"
    // and the second 2 takes that link away, so "Kept" alone remains.
    EXPECT_EQ(b.shown().orchestrators[0].linkedTeamIds, QList<QUuid>{b.shown().teams[0].id});
    EXPECT_EQ(b.shown().orchestrators[1].name, "Idle");
    EXPECT_TRUE(b.shown().orchestrators[1].linkedTeamIds.isEmpty());
}

TEST_F(AppModelTest, WithoutAnActiveWorkspaceADeployAddsNoOrchestrator) {
    PresetBoard b(makeModel());
    b.model->project().setActiveWorkspaceId(std::nullopt);
    // The result is still "deployed": it tells that the name matched a preset, not that teams
    // landed on a board.
    ASSERT_EQ(b.model->teams().deployPresetNamed("Dev HQ"), PresetDeployResult::deployed);
    EXPECT_TRUE(b.shown().teams.isEmpty());
    EXPECT_TRUE(b.shown().orchestrators.isEmpty());
}

TEST_F(AppModelTest, AUserPresetNamedLikeABuiltInOneIsNeverFoundByName) {
    PresetBoard b(makeModel());
    PresetRecord mine;
    mine.id = QUuid::createUuid();
    mine.name = "dev hq";
    mine.teams = {{"Solo", TeamRole::docs, {TeamSeat{AgentKind::zsh, std::nullopt}}}};
    // save returns something that tests true on failure, so false means the preset was stored. The
    // same holds for the other saves here.
    ASSERT_FALSE(PresetStore(store->root()).save(mine));
    ASSERT_EQ(b.model->teams().deployPresetNamed("Dev HQ"), PresetDeployResult::deployed);
    // The user's preset has one team and the built-in one three, so the count alone tells which
    // was deployed.
    EXPECT_EQ(b.shown().teams.size(), 3);
    EXPECT_EQ(b.shown().teams[0].name, "Frontend");
}

TEST_F(AppModelTest, OfTwoUserPresetsWithOneFoldedNameTheLastSavedIsFound) {
    PresetBoard b(makeModel());
    PresetStore presets(store->root());
    PresetRecord older;
    older.id = QUuid::createUuid();
    older.name = "Night shift";
    older.teams = {{"Older", TeamRole::docs, {TeamSeat{AgentKind::zsh, std::nullopt}}}};
    PresetRecord newer = older;
    // A new id makes this a second preset instead of another version of the one it was copied
    // from.
    newer.id = QUuid::createUuid();
    newer.name = "night  SHIFT";
    newer.teams[0].name = "Newer";
    ASSERT_FALSE(presets.save(older));
    ASSERT_FALSE(presets.save(newer));
    // Both stored names fold to "night shift". The later save stands first in the file, so the
    // first match is the newer one.
    ASSERT_EQ(b.model->teams().deployPresetNamed("night shift"), PresetDeployResult::deployed);
    ASSERT_EQ(b.shown().teams.size(), 1);
    EXPECT_EQ(b.shown().teams[0].name, "Newer");
}

TEST_F(AppModelTest, AnUnknownNameOrATeamWithoutSeatsDeploysNothing) {
    PresetBoard b(makeModel());
    EXPECT_EQ(b.model->teams().deployPresetNamed("Nope"), PresetDeployResult::notFound);
    EXPECT_TRUE(b.shown().teams.isEmpty());

    PresetRecord empty;
    empty.name = "Empty";
    empty.teams = {{"Nobody", TeamRole::general, {}}};
    const qint64 revision = b.model->fleet().revision();
    b.model->teams().deployPreset(empty);
    EXPECT_TRUE(b.shown().teams.isEmpty());
    // The deploy raises the revision once even when no team was launched.
    EXPECT_EQ(b.model->fleet().revision(), revision + 1);
}

TEST_F(AppModelTest, SavingTheBoardWritesTheNewPresetFirstAndNeverTheBuiltInOnes) {
    PresetBoard b(makeModel());
    ASSERT_EQ(b.model->teams().deployPresetNamed("Dev HQ"), PresetDeployResult::deployed);
    PresetRecord earlier;
    earlier.id = QUuid::createUuid();
    earlier.name = "Earlier";
    ASSERT_FALSE(PresetStore(store->root()).save(earlier));

    b.answer = "  Mine\n";
    const qint64 revision = b.model->fleet().revision();
    b.model->teams().saveBoardAsPreset();
    EXPECT_EQ(b.asked, (QStringList{"Save this board as a preset",
                                    "Teams, their seats and orchestrator links are saved. Conversations are not.",
                                    "Main board", "Save"}));
    // The blanks and the line break around the typed name are gone, the new preset stands ahead of
    // the older one, and the deployed built-in preset isn't written.
    EXPECT_EQ(presetNames(b.presetsFile()), (QStringList{"Mine", "Earlier"}));
    EXPECT_EQ(b.model->fleet().revision(), revision + 1);
    const QList<PresetRecord> all = PresetStore(store->root()).all();
    ASSERT_GE(all.size(), 2);
    // all() lists one preset ahead of the user's own that presets.json doesn't hold, so the newest
    // user preset is at index 1.
    EXPECT_EQ(all[1].name, "Mine");
    ASSERT_EQ(all[1].teams.size(), 3);
    EXPECT_EQ(all[1].teams[1].name, "Backend");
    EXPECT_EQ(all[1].teams[1].seats.size(), 4);
}

TEST_F(AppModelTest, SavingWithABlankOrCancelledNameSavesNothingAndRaisesNoRevision) {
    // Blank text, a confirmed empty name and a cancelled question have to end the same way.
    const std::optional<QString> answers[] = {QString("   \n"), QString(), std::nullopt};
    for (const auto& answer : answers) {
        PresetBoard b(makeModel());
        ASSERT_EQ(b.model->teams().deployPresetNamed("Dev HQ"), PresetDeployResult::deployed);
        b.answer = answer;
        const qint64 revision = b.model->fleet().revision();
        b.model->teams().saveBoardAsPreset();
        EXPECT_FALSE(QFile::exists(b.presetsFile()));
        EXPECT_EQ(b.model->fleet().revision(), revision);
    }
}

TEST_F(AppModelTest, SavingABoardWithoutATeamOnlySaysSo) {
    PresetBoard b(makeModel());
    b.answer = "Mine";
    b.model->teams().saveBoardAsPreset();
    // The board is checked before the question. An answer is set above, so asking anyway would go
    // on to save a file.
    EXPECT_TRUE(b.asked.isEmpty());
    EXPECT_EQ(b.model->notice(), "A preset saves teams and orchestrators \u2014 this board has no team yet.");
    EXPECT_FALSE(QFile::exists(b.presetsFile()));
}

TEST_F(AppModelTest, AFailedSaveIsReportedAndStillRaisesTheRevision) {
    PresetBoard b(makeModel());
    ASSERT_EQ(b.model->teams().deployPresetNamed("Dev HQ"), PresetDeployResult::deployed);
    // A folder where the file should be: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(b.presetsFile()));
    b.answer = "Mine";
    const qint64 revision = b.model->fleet().revision();
    b.model->teams().saveBoardAsPreset();
    ASSERT_TRUE(b.model->notice());
    EXPECT_TRUE(b.model->notice()->startsWith("Couldn't save the preset: ")) << b.model->notice()->toStdString();
    // Unlike a cancelled question, an attempted save raises the revision whether or not it worked.
    EXPECT_EQ(b.model->fleet().revision(), revision + 1);
    EXPECT_TRUE(QFileInfo(b.presetsFile()).isDir());
}
