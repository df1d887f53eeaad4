/*
 * Tests loading and saving a whole board, from its own members down to the consoles, teams,
 * orchestrators and loops inside it. Helpers build small JSON texts around a valid minimal board,
 * and each test bends one part of it. Two outcomes are told apart: a fault in a required part or
 * in a console fails the load, while a team or loop that cannot be read is set aside raw and
 * written back later. The final tests cover new boards and the choice of which board to select.
 */
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Records/Workspace.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

const char* kConsole = R"({"id": "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9", "agent": "zsh", "name": "Terminal 1",
    "frame": {"x": 0, "y": 0, "w": 640, "h": 400}, "cwd": "/p", "createdAt": "2026-03-01T09:30:00Z"})";
const char* kWorkspaceTeam = R"({"id": "11111111-2222-4333-8444-555555555555", "name": "T",
    "frame": {"x": 0, "y": 0, "w": 1, "h": 1}, "createdAt": "2026-03-01T09:29:00Z"})";

// A workspace object with the given extra members (each ending in a comma).
QByteArray workspace(const QByteArray& members = {}) {
    // Extra members follow the fixed ones, so a repeated "name" or "schemaVersion" among them
    // overrides the value given here. savedAt comes last, which is why tests change it by
    // replacing text.
    return R"({"schemaVersion": 1, "id": "6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5", "name": "B", "projectPath": "/p", )" +
           members + R"( "savedAt": "2026-03-01T09:40:00Z"})";
}

// Goes through parsed JSON instead of cutting text, so it works for a member at any position. The
// result is encoded again, so its layout and member order differ from the input.
QByteArray withoutMember(const QByteArray& text, const char* name) {
    QJsonObject object = parseJson(text).toObject();
    object.remove(QString::fromUtf8(name));
    return storeEncoder().encodeValue(object).value();
}

}  // namespace

TEST(Workspace, KeepsUnknownMembersAtEveryLevelThroughALoadAndASave) {
    auto loaded = storeDecoder().decode<Workspace>(readFixture("workspace-unknown-members.json"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().message().toStdString();
    const Workspace& ws = loaded.value();

    // Here "unreadable" is an ordinary unknown member of the file that happens to share the name
    // of a field. It belongs in extra and must not mix with ws.unreadable, which is checked below.
    EXPECT_EQ(ws.extra.keys(), (QStringList{"boardTint", "unreadable"}));
    EXPECT_EQ(ws.camera.extra.keys(), QStringList{"tilt"});
    ASSERT_EQ(ws.consoles.size(), 1);
    // Member names are case-sensitive: "Name" is kept as unknown beside the real "name", whose
    // value is not affected.
    EXPECT_EQ(ws.consoles[0].extra.keys(), (QStringList{"Name", "pinned"}));
    EXPECT_EQ(ws.consoles[0].name, "Claude 1");
    EXPECT_EQ(ws.consoles[0].frame.extra.keys(), QStringList{"snap"});
    ASSERT_EQ(ws.teams.size(), 1);
    EXPECT_EQ(ws.teams[0].extra.keys(), QStringList{"badge"});
    EXPECT_EQ(ws.teams[0].frame.extra.keys(), QStringList{"dashed"});
    ASSERT_EQ(ws.orchestrators.size(), 1);
    EXPECT_EQ(ws.orchestrators[0].extra.keys(), QStringList{"mode"});
    EXPECT_EQ(ws.orchestrators[0].log.size(), 1);
    ASSERT_EQ(ws.loops.size(), 1);
    EXPECT_EQ(ws.loops[0].extra.keys(), QStringList{"color"});
    EXPECT_EQ(ws.unreadableCount(), 1);
    // Raw entries are filed under the name of the array they came from, so that saving can put
    // them back there.
    ASSERT_EQ(ws.unreadable.keys(), QStringList{"loops"});
    EXPECT_EQ(ws.unreadable.value("loops").first().toObject().value("trigger"),
              jsonValue(R"({"kind": "onCommit", "branch": "main"})"));

    // The saved file, byte for byte: members sorted, slashes plain, UUIDs upper case, dates in UTC,
    // the unreadable loop behind the readable one, log lines and loop parts without unknown members.
    auto saved = storeEncoder().encode(ws);
    ASSERT_TRUE(saved.ok()) << saved.error().message().toStdString();
    EXPECT_EQ(saved.value(), readFixture("workspace-unknown-members.saved.json"));

    // Saving what was loaded from the saved file changes nothing more.
    auto reloaded = storeDecoder().decode<Workspace>(saved.value());
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(reloaded.value(), ws);
    // Saving again gives the same bytes, so the reordering and rewriting done by the first save
    // happen only once.
    EXPECT_EQ(storeEncoder().encode(reloaded.value()).value(), saved.value());
}

TEST(Workspace, FailsAsAWholeOnAnyBadRequiredPart) {
    struct Case {
        const char* what;
        QByteArray text;
    };
    // A QByteArray is needed for the joins below, since two plain character pointers cannot be
    // added.
    const QByteArray console = kConsole;
    // Arrays of the wrong type fail even for teams and loops, whose single entries may be
    // unreadable: leniency applies to the elements, not to the container. A camera may be left out
    // altogether, but one that is present has to be complete.
    const Case cases[] = {
        {"not an object", "[]"},
        {"schemaVersion absent", withoutMember(workspace(), "schemaVersion")},
        {"schemaVersion fractional", workspace().replace(R"("schemaVersion": 1)", R"("schemaVersion": 1.5)")},
        {"schemaVersion a string", workspace().replace(R"("schemaVersion": 1)", R"("schemaVersion": "1")")},
        {"id absent", withoutMember(workspace(), "id")},
        {"name null", workspace(R"("name": null,)")},
        {"projectPath absent", withoutMember(workspace(), "projectPath")},
        {"camera without zoom", workspace(R"("camera": {"x": 0, "y": 0},)")},
        {"camera not an object", workspace(R"("camera": [0, 0, 1],)")},
        {"a console without cwd", workspace("\"consoles\": [" + withoutMember(console, "cwd") + "],")},
        {"a console of an unknown agent",
         workspace("\"consoles\": [" + QByteArray(console).replace("\"zsh\"", "\"fish\"") + "],")},
        {"consoles an object", workspace("\"consoles\": " + console + ",")},
        {"teams an object", workspace(R"("teams": {},)")},
        {"loops a string", workspace(R"("loops": "none",)")},
        {"orchestrators a number", workspace(R"("orchestrators": 0,)")},
        {"savedAt absent", withoutMember(workspace(), "savedAt")},
        {"savedAt with a fraction", workspace().replace("09:40:00Z", "09:40:00.5Z")},
        {"savedAt without a zone", workspace().replace("09:40:00Z", "09:40:00")},
    };
    for (const Case& c : cases) EXPECT_FALSE(Workspace::fromJson(parseJson(c.text)).ok()) << c.what;
    // A good console comes before the broken one, so the path shows that the index of the failing
    // element is reported and not just the array.
    EXPECT_EQ(
        storeDecoder()
            .decode<Workspace>(workspace("\"consoles\": [" + console + ", " + withoutMember(console, "cwd") + "],"))
            .error()
            .pathText(),
        "consoles[1].cwd");
}

TEST(Workspace, AnEmptyBoardGetsItsDefaultsAndWritesEveryArray) {
    // The template already has "schemaVersion": 1, so the member appears twice, and the later
    // value 2 is the one read. A null array counts as absent, unlike the empty object refused in
    // the test above.
    const Workspace ws = decoded<Workspace>(workspace(R"("schemaVersion": 2, "teams": null,)"));
    EXPECT_EQ(ws.schemaVersion, 2);
    EXPECT_EQ(ws.camera, Camera::defaultCamera());
    EXPECT_EQ(ws.camera, (Camera{0, 0, 1, {}}));
    EXPECT_TRUE(ws.consoles.isEmpty() && ws.teams.isEmpty() && ws.orchestrators.isEmpty() && ws.loops.isEmpty());
    EXPECT_TRUE(ws.unreadable.isEmpty());
    // The camera and the four arrays are written out although the input gave none of them, apart
    // from the null teams.
    EXPECT_EQ(encodedValue(ws), jsonValue(R"({"schemaVersion": 2, "id": "6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5",
        "name": "B", "projectPath": "/p", "camera": {"x": 0, "y": 0, "zoom": 1}, "consoles": [], "teams": [],
        "orchestrators": [], "loops": [], "savedAt": "2026-03-01T09:40:00Z"})"));
}

TEST(Workspace, UnreadableTeamsStayRawAndMoveBehindTheReadableOnes) {
    const QByteArray team = kWorkspaceTeam;
    const QByteArray broken = R"({"id": "not-a-uuid", "name": "Broken", "future": [1, 2]})";
    // The broken team stands between two good ones, so that its move can be seen: T, broken, U is
    // saved as T, U, broken.
    const QByteArray text =
        workspace("\"teams\": [" + team + ", " + broken + ", " + QByteArray(kWorkspaceTeam).replace("\"T\"", "\"U\"") + "],");
    const Workspace ws = decoded<Workspace>(text);
    ASSERT_EQ(ws.teams.size(), 2);
    EXPECT_EQ(ws.teams[1].name, "U");
    // The whole original value is held, including members that no record knows, so saving it
    // returns exactly what was read.
    EXPECT_EQ(ws.unreadable.value("teams"), QList<JSONValue>{jsonValue(broken)});
    EXPECT_EQ(ws.unreadableCount(), 1);
    const JSONValue::Array teams = encodedValue(ws).toObject().value("teams").toArray();
    ASSERT_EQ(teams.size(), 3);
    EXPECT_EQ(teams[0].toObject().value("name"), JSONValue::string("T"));
    EXPECT_EQ(teams[1].toObject().value("name"), JSONValue::string("U"));
    EXPECT_EQ(teams[2], jsonValue(broken));
}

TEST(Workspace, FractionalSecondsAreDroppedOnSaving) {
    Workspace ws = Workspace::create("Board", "/p");
    ws.savedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 40, 0, 750), Qt::UTC);
    const Workspace reloaded = decoded<Workspace>(storeEncoder().encode(ws).value());
    EXPECT_EQ(reloaded.savedAt, QDateTime(QDate(2026, 3, 1), QTime(9, 40, 0), Qt::UTC));
    // The board in memory still has its 750 ms, so it differs from the reloaded one. Once savedAt
    // is copied over, the two are equal, which shows that nothing else changed on the way.
    EXPECT_NE(reloaded, ws);
    ws.savedAt = reloaded.savedAt;
    EXPECT_EQ(reloaded, ws);

    // Two hours are taken off the local 11:40, and the offset itself is not remembered: the next
    // save writes the time with a Z.
    const Workspace offset = decoded<Workspace>(workspace().replace("09:40:00Z", "11:40:00+02:00"));
    EXPECT_EQ(offset.savedAt, QDateTime(QDate(2026, 3, 1), QTime(9, 40, 0), Qt::UTC));
    EXPECT_EQ(encodedValue(offset).toObject().value("savedAt"), JSONValue::string("2026-03-01T09:40:00Z"));
}

TEST(Workspace, ANonFiniteNumberFailsTheSaveWithItsPath) {
    Workspace ws = Workspace::create("Board", "/p");
    // Set inside the nested camera, so the error has to name both levels.
    ws.camera.zoom = std::numeric_limits<double>::infinity();
    auto bytes = storeEncoder().encode(ws);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().pathText(), "camera.zoom");
}

TEST(Workspace, NewBoards) {
    const Workspace a = Workspace::create("Board", "/home/ada/p");
    const Workspace b = Workspace::create("Board", "/home/ada/p");
    // Name and path are the same for both boards, so only a fresh id can tell them apart.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.schemaVersion, Workspace::currentSchemaVersion);
    EXPECT_EQ(a.camera, Camera::defaultCamera());
    // Leaves a few seconds of slack for a slow run, in either direction.
    EXPECT_LE(qAbs(a.savedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    // Only the ids are compared: saving drops any milliseconds in savedAt, so whole boards might
    // not be equal.
    EXPECT_EQ(decoded<Workspace>(storeEncoder().encode(a).value()).id, a.id);
}

TEST(WorkspaceSelection, PicksThePreferredThenTheFirst) {
    const Workspace a = Workspace::create("A", "/p");
    const Workspace b = Workspace::create("B", "/p");
    // A new random id stands for a board that is no longer in the list.
    const QUuid gone = QUuid::createUuid();
    EXPECT_EQ(WorkspaceSelection::initial({a, b}, b.id), b.id);
    EXPECT_EQ(WorkspaceSelection::initial({a, b}, gone), a.id);
    EXPECT_EQ(WorkspaceSelection::initial({a, b}, std::nullopt), a.id);
    // With no boards there is nothing to fall back on, even when an id is preferred.
    EXPECT_EQ(WorkspaceSelection::initial({}, a.id), std::nullopt);
    // validated() takes the id before the list, the reverse of initial(). It also has no fallback:
    // an id that is not in the list gives nothing, where initial() would pick the first board.
    EXPECT_EQ(WorkspaceSelection::validated(b.id, {a, b}), b.id);
    EXPECT_EQ(WorkspaceSelection::validated(gone, {a, b}), std::nullopt);
}
