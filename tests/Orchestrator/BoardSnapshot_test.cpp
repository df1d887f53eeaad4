/*
 * Checks the description of a board that BoardSnapshot::make builds from a workspace, its
 * consoles, the selection and the preset names. Identities go in and names come out, so many rows
 * look at what happens when an identity is unknown or repeated. jsonText writes the snapshot as
 * one line, which the tests compare with literal text and with Qt's JSON writer, and fromJsonText
 * reads it back. Each test builds its own workspace, mostly through snapshotBoard() and row(), and
 * changes it before calling make.
 */
#include "CobaltineKit/Orchestrator/BoardSnapshot.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace cobaltine;

namespace {

using Member = BoardSnapshot::Member;

const QUuid kTeamA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
const QUuid kTeamB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a2}"));
// An identity that no team of the test workspace has, for links and memberships that can't be
// turned into a name.
const QUuid kElsewhere = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a9}"));

// Just the last byte varies, so numbers from 0 to 255 give distinct identities and the same number
// gives the same identity in every test.
QUuid consoleId(int n) { return QUuid(0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uchar>(n)); }

// Fields other than these three keep the defaults of TeamRecord.
TeamRecord team(const QUuid& id, const QString& name, TeamRole role) {
    TeamRecord t;
    t.id = id;
    t.name = name;
    t.role = role;
    return t;
}

// State and pause are fixed at ready and not paused; a test that needs other values builds the
// Member itself.
Member row(int n, const QString& name, std::optional<QUuid> teamId = std::nullopt,
              AgentKind agent = AgentKind::claude) {
    return Member{consoleId(n), name, agent, teamId, ConsoleState::ready, false};
}

Workspace snapshotBoard() {
    // The slashes in the names show whether the writer leaves them unescaped, and the one ending
    // the path shows that the folder is still read as "my-app".
    Workspace w = Workspace::create(QStringLiteral("Main / board"), QStringLiteral("/home/u/src/my-app/"));
    w.teams = {team(kTeamA, QStringLiteral("Front/end"), TeamRole::frontend),
               team(kTeamB, QStringLiteral("Quiet"), TeamRole::docs)};
    return w;
}

// Parses the full text and writes one console again through Qt, so the rows can compare a single
// object. Qt sorts the keys when it writes, so this says nothing about the key order of jsonText
// itself; the full-line test covers that. `index` must lie within the consoles list.
QString consoleJson(const BoardSnapshot& snapshot, int index) {
    const QJsonObject object = QJsonDocument::fromJson(snapshot.jsonText().toUtf8()).object();
    return QString::fromUtf8(
        QJsonDocument(object.value("consoles").toArray().at(index).toObject()).toJson(QJsonDocument::Compact));
}

TEST(BoardSnapshot, DescribesEachConsoleByNameKindStateTeamAndPause) {
    struct Case {
        const char* name;
        Member member;
        QString json;
    };
    Member paused{consoleId(5), QStringLiteral("Codi"), AgentKind::codex, std::nullopt, ConsoleState::needsYou, true};
    // The "team" key is present when the identity belongs to a team of the workspace. With
    // kElsewhere it is left out, exactly as for a console without a team. A zsh console is
    // described as "terminal", not by its enum name.
    const QList<Case> cases{
        {"without a team", row(1, "Ann"), R"({"agent":"claude","name":"Ann","paused":false,"state":"ready"})"},
        {"in a team", row(2, "Bo", kTeamA),
         R"({"agent":"claude","name":"Bo","paused":false,"state":"ready","team":"Front/end"})"},
        {"team of another board", row(3, "Cy", kElsewhere),
         R"({"agent":"claude","name":"Cy","paused":false,"state":"ready"})"},
        {"a shell", row(4, "Sh", std::nullopt, AgentKind::zsh),
         R"({"agent":"terminal","name":"Sh","paused":false,"state":"ready"})"},
        {"paused codex waiting", paused, R"({"agent":"codex","name":"Codi","paused":true,"state":"needsYou"})"},
    };
    for (const Case& c : cases) {
        const BoardSnapshot snapshot = BoardSnapshot::make(snapshotBoard(), {c.member}, std::nullopt, {});
        EXPECT_EQ(consoleJson(snapshot, 0), c.json) << c.name;
    }
}

// Compares the complete line, so key order, spacing and slashes are all fixed by this one text.
TEST(BoardSnapshot, WritesOneSortedCompactLineWithPlainSlashes) {
    Workspace w = snapshotBoard();
    OrchestratorRecord orchestrator;
    orchestrator.id = QUuid::createUuid();
    orchestrator.name = QStringLiteral("Lead");
    // Console 99 is not among the members and kElsewhere is not a team here, so both drop out. The
    // links are given in reverse order on purpose: the expected "linked" list has teams before
    // consoles, each in the order of the record, which is Quiet, Front/end, Bo, Ann.
    orchestrator.linkedConsoleIds = {consoleId(2), consoleId(99), consoleId(1)};
    orchestrator.linkedTeamIds = {kTeamB, kElsewhere, kTeamA};
    w.orchestrators = {orchestrator};
    LoopRecord watch;
    watch.name = QStringLiteral("Watch");
    watch.enabled = true;
    watch.trigger = LoopTrigger::outputContains(QStringLiteral("FAIL"), true);
    // `enabled` is left alone, and the expected text shows its default as false.
    LoopRecord every;
    every.name = QStringLiteral("Every");
    every.trigger = LoopTrigger::schedule(15);
    w.loops = {watch, every};
    const QList<Member> members{row(1, "Ann", kTeamA), row(2, "Bo")};

    const BoardSnapshot snapshot =
        BoardSnapshot::make(w, members, consoleId(2), {QStringLiteral("Duo"), QStringLiteral("A/B")});
    // Keys are sorted within every object, while lists keep their input order: Watch stays before
    // Every, and Duo before A/B. The adjacent raw strings join into one line with no break or
    // space between them.
    const QString expected =
        R"({"consoles":[{"agent":"claude","name":"Ann","paused":false,"state":"ready","team":"Front/end"},)"
        R"({"agent":"claude","name":"Bo","paused":false,"state":"ready"}],)"
        R"("loops":[{"enabled":true,"name":"Watch","trigger":"outputContains"},)"
        R"({"enabled":false,"name":"Every","trigger":"schedule"}],)"
        R"("orchestrators":[{"linked":["Quiet","Front/end","Bo","Ann"],"name":"Lead"}],)"
        R"("presets":["Duo","A/B"],"projectFolder":"my-app","selected":"Bo",)"
        R"("teams":[{"members":["Ann"],"name":"Front/end","role":"frontend"},)"
        R"({"members":[],"name":"Quiet","role":"docs"}],"workspace":"Main / board"})";
    EXPECT_EQ(snapshot.jsonText(), expected);
    // A second snapshot from equal input must give the same bytes, so the text can't depend on
    // when or how often it is made.
    EXPECT_EQ(BoardSnapshot::make(w, members, consoleId(2), {"Duo", "A/B"}).jsonText().toUtf8(),
              snapshot.jsonText().toUtf8());
}

// jsonText has to match QJsonDocument's compact form byte for byte, whatever characters a name
// contains, and the text must read back into an equal snapshot.
TEST(BoardSnapshot, WritesAnyNameAsQtsOwnJsonWriterWould) {
    struct Case {
        const char* name;
        QString text;
    };
    // The rows cover characters with short escapes such as tab and newline, other control
    // characters, a slash that stays plain, characters outside the 16-bit range, and surrogate
    // halves without a partner, which are not valid text but can occur in a QString.
    const QList<Case> cases{
        {"quotes and backslashes", R"(say "hi" \ C:\dir)"},
        {"control characters",
         QString("a\tb\nc\rd") + QChar(0x01) + QChar(0x08) + QChar(0x0c) + QChar(0x1f) + QChar(0x7f)},
        {"slashes", "src/app/main.cpp </script>"},
        {"beyond ASCII", QString::fromUtf8("Zärnel \u2028 \U0001F680 \u00e9")},
        {"unpaired surrogates", QString("x") + QChar(0xD800) + "y" + QChar(0xDC00) + QChar(0xD83D)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // The same text goes into the workspace, folder, team, console and preset names, so each
        // of these places has to escape it. In the slashes row the folder is just the part after
        // the last slash of the path.
        Workspace w = Workspace::create(c.text, "/p/" + c.text);
        w.teams = {team(kTeamA, c.text, TeamRole::general)};
        const BoardSnapshot snapshot =
            BoardSnapshot::make(w, {row(1, c.text, kTeamA)}, consoleId(1), {c.text, c.text});
        const QString qt = QString::fromUtf8(QJsonDocument(snapshot.toJson().value()).toJson(QJsonDocument::Compact));
        EXPECT_EQ(snapshot.jsonText().toStdString(), qt.toStdString()) << c.name;
        const JsonResult<BoardSnapshot> back = BoardSnapshot::fromJsonText(snapshot.jsonText().toUtf8());
        // The value is read below, so a failed parse has to end the test here.
        ASSERT_TRUE(back.ok()) << c.name;
        EXPECT_EQ(back.value(), snapshot) << c.name;
    }
}

TEST(BoardSnapshot, NamesTheSelectionOnlyWhenItIsAmongTheMembers) {
    struct Case {
        const char* name;
        std::optional<QUuid> selected;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"nothing selected", std::nullopt, std::nullopt},
        {"selected elsewhere", consoleId(9), std::nullopt},
        {"selected member", consoleId(1), QStringLiteral("Ann")},
    };
    for (const Case& c : cases) {
        const BoardSnapshot snapshot = BoardSnapshot::make(snapshotBoard(), {row(1, "Ann")}, c.selected, {});
        EXPECT_EQ(snapshot.selected, c.expected) << c.name;
        // With no selection the key is left out of the text altogether, not written as null.
        EXPECT_EQ(snapshot.jsonText().contains("\"selected\""), c.expected.has_value()) << c.name;
    }
}

// Lookup by identity takes the first entry, but the lists themselves are not thinned out.
TEST(BoardSnapshot, ARepeatedIdentityKeepsItsFirstName) {
    Workspace w = snapshotBoard();
    w.teams.append(team(kTeamA, QStringLiteral("Shadow"), TeamRole::review));
    OrchestratorRecord orchestrator;
    orchestrator.name = QStringLiteral("O");
    orchestrator.linkedConsoleIds = {consoleId(1)};
    orchestrator.linkedTeamIds = {kTeamA};
    w.orchestrators = {orchestrator};
    // First and Second share console identity 1, and Front/end and Shadow share kTeamA. Links, the
    // selection and a console's team therefore resolve to First and Front/end, while all three
    // consoles and all three teams are still listed.
    const BoardSnapshot snapshot =
        BoardSnapshot::make(w, {row(1, "First", kTeamA), row(1, "Second"), row(2, "Other")}, consoleId(1), {});
    EXPECT_EQ(snapshot.orchestrators.value(0).linked, (QStringList{"Front/end", "First"}));
    EXPECT_EQ(snapshot.selected, QStringLiteral("First"));
    EXPECT_EQ(snapshot.consoles.value(0).team, QStringLiteral("Front/end"));
    ASSERT_EQ(snapshot.consoles.size(), 3);  // no member is skipped
    ASSERT_EQ(snapshot.teams.size(), 3);     // one entry per workspace team
    // Members are collected by team identity, so the repeated team lists First too. Second has no
    // team and appears in neither. The size is asserted above because operator[] needs a valid
    // index.
    EXPECT_EQ(snapshot.teams[2].members, QStringList{"First"});
}

TEST(BoardSnapshot, AnEmptyBoardKeepsItsNamesAndEmptyLists) {
    struct Case {
        const char* name;
        QString projectPath;
        QString folder;
    };
    // The folder is the last part of the path once a closing slash is set aside. For "/" nothing
    // would be left, so the slash itself is kept, and an empty path gives an empty name.
    const QList<Case> cases{
        {"trailing slash", "/home/u/app/", "app"},
        {"plain", "/srv/x/proj", "proj"},
        {"root", "/", "/"},
        {"relative", "proj", "proj"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        const Workspace w = Workspace::create(QStringLiteral("W"), c.projectPath);
        const QString expected = R"({"consoles":[],"loops":[],"orchestrators":[],"presets":[],"projectFolder":")" +
                                 c.folder + R"(","teams":[],"workspace":"W"})";
        // make also accepts a list of FleetMember, and bare braces wouldn't say which type is
        // meant, so the list type is written out.
        EXPECT_EQ(BoardSnapshot::make(w, QList<Member>{}, std::nullopt, {}).jsonText(), expected) << c.name;
    }
}

TEST(BoardSnapshot, TakesTheApplicationsFleetMembers) {
    FleetMember ann;
    ann.id = consoleId(1);
    ann.name = "Ann";
    ann.agent = AgentKind::codex;
    ann.teamId = kTeamB;
    ann.state = ConsoleState::working;
    ann.isRunning = true;
    ann.isPaused = true;
    const QList<FleetMember> fleet{ann};
    const BoardSnapshot snapshot = BoardSnapshot::make(snapshotBoard(), fleet, std::nullopt, {});
    // The FleetMember arrives as plain words: kTeamB becomes "Quiet", and the pause is carried
    // over. isRunning has no place among the five values of a Console.
    EXPECT_EQ(snapshot.consoles, (QList<BoardSnapshot::Console>{{"Ann", "codex", "working", "Quiet", true}}));
}

// The workspace is chosen so that each text searched for in the table occurs: the loop keeps its
// default trigger and stays disabled, the orchestrator has no links, and the team Quiet has no
// members.
TEST(BoardSnapshot, ReadsItsOwnTextBackAndRefusesAMissingOrMistypedKey) {
    Workspace w = snapshotBoard();
    LoopRecord loop;
    loop.name = QStringLiteral("L");
    w.loops = {loop};
    OrchestratorRecord orchestrator;
    orchestrator.name = QStringLiteral("O");
    w.orchestrators = {orchestrator};
    const BoardSnapshot snapshot =
        BoardSnapshot::make(w, {row(1, "Ann", kTeamA), row(2, "Bo")}, consoleId(1), {QStringLiteral("P")});
    const JsonResult<BoardSnapshot> back = BoardSnapshot::fromJsonText(snapshot.jsonText().toUtf8());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), snapshot);

    struct Case {
        const char* name;
        QString from;
        QString to;
        bool ok;
    };
    // "selected" and "team" may be absent; the other keys removed here are required, and a wrong
    // type is refused even for the optional "team". Each removal takes one neighbouring comma with
    // it, so the text stays valid JSON and the refusal comes from the key, not from broken syntax.
    const QList<Case> cases{
        {"no selected", R"("selected":"Ann",)", "", true},
        {"no team", R"(,"team":"Front/end")", "", true},
        {"no workspace", R"(,"workspace":"Main / board")", "", false},
        {"no presets", R"("presets":["P"],)", "", false},
        {"no paused", R"("paused":false,)", "", false},
        {"no members", R"("members":[],)", "", false},
        {"no linked", R"("linked":[],)", "", false},
        {"no trigger", R"(,"trigger":"agentFinished")", "", false},
        {"paused as text", R"("paused":false)", R"("paused":"no")", false},
        {"console not an object", R"("consoles":[)", R"("consoles":[1,)", false},
        {"team as number", R"("team":"Front/end")", R"("team":3)", false},
        {"enabled as number", R"("enabled":false)", R"("enabled":0)", false},
    };
    for (const Case& c : cases) {
        QString text = snapshot.jsonText();
        // Without a match indexOf would give -1 and the row would test something else, so a
        // changed format fails here first.
        ASSERT_TRUE(text.contains(c.from)) << c.name;
        // Replaces the first occurrence alone. Both consoles have "paused":false, so Ann is
        // damaged and Bo stays intact, which shows that one bad entry refuses the whole text.
        text.replace(text.indexOf(c.from), c.from.size(), c.to);
        EXPECT_EQ(BoardSnapshot::fromJsonText(text.toUtf8()).ok(), c.ok) << c.name << " " << text.toStdString();
    }
    // Valid JSON whose top level is not an object is refused, and so is text that doesn't parse.
    EXPECT_FALSE(BoardSnapshot::fromJsonText("[]").ok());
    EXPECT_FALSE(BoardSnapshot::fromJsonText("{").ok());
}

}  // namespace
