/*
 * Feeds typed text to LocalCommandParser and checks the board action, the refusal or the tokens
 * that come back. Tables of sentences pin the grammar in English and Romanian, and a second set
 * pins what must be refused, because a refusal is a result here and not an error. The looser
 * command check and the word splitter get tables of their own. A seeded random run then ties these
 * together by reading the same words in two spellings and requiring one meaning. The tests share a
 * constant name list and no mutable state, so they can run in any order.
 */
#include "CobaltineKit/Orchestrator/LocalCommandParser.h"

#include "CobaltineKit/Base/TextFold.h"

#include "support/ActionPrinting.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace cobaltine;
using A = BoardAction;

namespace {

// Console names in board order, then team names.
const QStringList kNames{"Zarnel", "alpha two", "Bo", "All", "Claude", "terminal", "Alpha"};

// Reduces the parser's list to one optional action, so that a refusal compares as nullopt. More
// than one action is reported as a failure, yet the first is still returned, which lets the table
// that called go on to its remaining cases.
std::optional<BoardAction> parsed(const QString& text, const QStringList& names = kNames) {
    const QList<BoardAction> actions = LocalCommandParser::parse(text, names);
    EXPECT_LE(actions.size(), 1) << text.toStdString();
    if (actions.isEmpty()) return std::nullopt;
    return actions.first();
}

// Expected names carry the spelling of the name list and not that of the input, so "stop alpha"
// gives "Alpha". Kinds and "all" come back as fixed lower-case words instead, as in "stop the
// claudes and all", which gives "claude" and "all".
TEST(LocalCommandParser, UnderstandsTheVocabularyInEnglishAndRomanian) {
    struct Case {
        const char* text;
        BoardAction expected;
    };
    // Some neighbouring rows differ on purpose. A count before a role makes a team, so "spawn 2
    // reviewers" is a CreateTeam of 2 and not a Spawn. "close the claude team" stops the kind,
    // since "claude" is read as a word and not as a team's name. A repeated kind is kept twice,
    // while "everyone, everybody" gives a single "all".
    const QList<Case> cases{
        {"start 3 claudes", {A::Spawn{AgentKind::claude, 3, {}}}},
        {"START 3 CLAUDES!", {A::Spawn{AgentKind::claude, 3, {}}}},
        {"porneste doi codex", {A::Spawn{AgentKind::codex, 2, {}}}},
        {"pornește două codex", {A::Spawn{AgentKind::codex, 2, {}}}},
        {"spawn +3 shells", {A::Spawn{AgentKind::zsh, 3, {}}}},
        {"launch a codex", {A::Spawn{AgentKind::codex, 1, {}}}},
        {"make 12 new claude agents please", {A::Spawn{AgentKind::claude, 12, {}}}},
        {"add 2 codex to the alpha team", {A::Spawn{AgentKind::codex, 2, "Alpha"}}},
        {"add 2 codex in alpha two", {A::Spawn{AgentKind::codex, 2, "alpha two"}}},
        {"adaugă trei claude în echipa alpha", {A::Spawn{AgentKind::claude, 3, "Alpha"}}},
        {"spawn 2 reviewers", {A::CreateTeam{{}, TeamRole::review, AgentKind::claude, 2}}},
        {"spawn a frontend team of 4 codex", {A::CreateTeam{{}, TeamRole::frontend, AgentKind::codex, 4}}},
        {"spawn a team", {A::CreateTeam{{}, TeamRole::general, AgentKind::claude, 1}}},
        {"fa o echipa de securitate cu 5 codex", {A::CreateTeam{{}, TeamRole::security, AgentKind::codex, 5}}},
        {"create a docs team", {A::CreateTeam{{}, TeamRole::docs, AgentKind::claude, 1}}},
        {"stop all", {A::Stop{{"all"}}}},
        {"kill everything", {A::Stop{{"all"}}}},
        {"opreste toate", {A::Stop{{"all"}}}},
        {"stop the claudes and all", {A::Stop{{"claude", "all"}}}},
        {"stop all teams", {A::Stop{{"all"}}}},
        {"stop alpha", {A::Stop{{"Alpha"}}}},
        {"stop alpha, bo.", {A::Stop{{"Alpha", "Bo"}}}},
        {"close team alpha", {A::CloseTeam{"Alpha"}}},
        {"close the alpha two group", {A::CloseTeam{"alpha two"}}},
        {"close the claude team", {A::Stop{{"claude"}}}},
        {"pause claudes", {A::Pause{{"claude"}}}},
        {"pause all", {A::Pause{{"all"}}}},
        {"pauză toți", {A::Pause{{"all"}}}},
        {"pune pe pauză codex și terminale", {A::Pause{{"codex", "terminal"}}}},
        {"resume everyone, everybody", {A::Resume{{"all"}}}},
        {"reia claude claude", {A::Resume{{"claude", "claude"}}}},
        {"link alpha team and bo", {A::Link{{"Alpha", "Bo"}}}},
        {"conecteaza alpha-two", {A::Link{{"alpha two"}}}},
        {"unlink terminal", {A::Unlink{{"terminal"}}}},
        {"focus on alpha two", {A::Focus{"alpha two"}}},
        {"arată-mi pe zarnel", {A::Focus{"Zarnel"}}},
        {"du-mă la Bo", {A::Focus{"Bo"}}},
        {"go to zarnel", {A::Focus{"Zarnel"}}},
        {"open loops", {A::OpenLoops{}}},
        {"show me the map please", {A::OpenMap{}}},
        {"arata harta", {A::OpenMap{}}},
        {"deschide buclele", {A::OpenLoops{}}},
        {"hand off to codex", {A::Handoff{{}, HandoffDestination::newConsole(AgentKind::codex)}}},
        {"predă lui claude", {A::Handoff{{}, HandoffDestination::newConsole(AgentKind::claude)}}},
        {"pass this task to bo", {A::Handoff{{}, HandoffDestination::console("Bo")}}},
        // A preset's name is taken as typed (the validator folds it), hyphens and commas kept.
        {"deploy preset Full-Stack Team", {A::DeployPreset{"Full-Stack Team"}}},
        {"load the dev preset Dev HQ", {A::DeployPreset{"Dev HQ"}}},
        {"deploy preset  Web,  Mobile!", {A::DeployPreset{"Web,  Mobile"}}},
        {"deploy preset Dev HQ.", {A::DeployPreset{"Dev HQ"}}},
        {"incarca presetul Echipa-Mare", {A::DeployPreset{"Echipa-Mare"}}},
        {"spawn 3-claudes", {A::Spawn{AgentKind::claude, 3, {}}}},
    };
    // The expected action is wrapped in an optional so that a refusal fails the comparison, where
    // unwrapping the result would be undefined. The sentence is printed because the loop has no
    // other label.
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text), std::optional(c.expected)) << c.text;
}

// One word left over is enough to refuse the whole sentence: "stop zarnel dance" does not stop
// Zarnel. A parser that dropped unknown words would act on half-understood text.
TEST(LocalCommandParser, GivesUpOnWhatItCannotAccountFor) {
    // The counts probe both ends of the range: 0 and 100 are refused, and so is a number with too
    // many digits for an integer. "-5" must stay negative, because losing the sign would turn
    // "spawn -5 claudes" into five consoles. "spawn 3 frontend" lacks the word "team", and "spawn
    // reviewers" lacks a count.
    const QList<const char*> cases{
        "",
        "please stop all",
        "spawn",
        "spawn 3",
        "spawn 0 claude",
        "spawn 100 claude",
        "spawn +0 codex",
        "spawn -5 claudes",
        "spawn -1 codex",
        "spawn --5 claudes",
        "spawn 99999999999999999999 codex",
        "start two codex and a claude",
        "spawn 2 claude 3",
        "spawn reviewers",
        "spawn 3 frontend",
        "spawn 2 claude to alpha to bo",
        "spawn 3 reviewers to alpha",
        "add bo to the alpha team",
        "stop zarnel dance",
        "stop",
        "focus zarnel bo",
        "focus all",
        "open loops panel",
        "open",
        "pass to terminal",
        "pune pe pauza codex si terminalele",
        "hand off to nobody",
        "deploy preset",
        "deploy Dev HQ",
        "fix the tests",
        "start the tests",
        "send hello to all",
    };
    for (const char* text : cases) EXPECT_EQ(parsed(text), std::nullopt) << text;
}

// Names that collide with the vocabulary must not change what a sentence means, whatever the user
// has called a console or team.
TEST(LocalCommandParser, NeverMatchesANameThatIsAVocabularyWord) {
    // "All", "Claude" and "Team" as names are reached only through their words.
    const QStringList names{"All", "Claude", "Team", "Alpha"};
    EXPECT_EQ(parsed("pause all", names), std::optional(BoardAction{A::Pause{{"all"}}}));
    EXPECT_EQ(parsed("stop claude", names), std::optional(BoardAction{A::Stop{{"claude"}}}));
    // Focus takes one name, and "all" is not usable as one even with a console called "All" in the
    // list, so the parser refuses instead of picking that console.
    EXPECT_EQ(parsed("focus all", names), std::nullopt);
    EXPECT_EQ(parsed("focus team", names), std::nullopt);
    // Here "team" is read as the noun in front of the name, though "Team" is in the list as well.
    // The name that counts is the one after it.
    EXPECT_EQ(parsed("close team alpha", names), std::optional(BoardAction{A::CloseTeam{"Alpha"}}));
}

// looksLikeCommand answers a different question from parse: whether text should be treated as a
// command at all. "start 2 claudes" passes and "start the tests" does not, although both open with
// a verb, so the words after the verb decide.
TEST(LocalCommandParser, TellsCommandsFromPlainText) {
    struct Case {
        const char* text;
        bool command;
    };
    // A verb alone is not enough ("stop"), nor is a known name after a word that is no verb ("fix
    // zarnel"). Names must match as whole words: "start alphabet" is plain text although it begins
    // with "alpha".
    const QList<Case> cases{
        {"start 2 claudes", true},    {"start the tests", false},  {"stop", false},
        {"please stop all", false},   {"focus alpha", true},       {"show me alpha two now", true},
        {"start the docs", false},    {"start 3 reviewers", true}, {"open the map", true},
        {"deploy the presets", true}, {"stop the consoles", true}, {"fix zarnel", false},
        {"make it faster", false},    {"start alphabet", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalCommandParser::looksLikeCommand(c.text, kNames), c.command) << c.text;
}

// Tokens come out folded: lower case and without accents, so the grammar needs only one spelling
// of each word.
TEST(LocalCommandParser, SplitsWordsAtWhiteSpaceHyphensAndCommasAndStripsSentenceMarks) {
    struct Case {
        const char* text;
        QStringList tokens;
    };
    // In "--7" the first hyphen separates and the second stands at a token's start before a digit,
    // which leaves "-7". In "x-5" the hyphen is inside a word, so it splits into "x" and "5".
    // Apostrophes and colons are not stripped, hence "don't" and "alpha:".
    const QList<Case> cases{
        {"  Pornește\tDOUĂ  codex!! ", {"porneste", "doua", "codex"}},
        {"arată-mi alpha,bo", {"arata", "mi", "alpha", "bo"}},
        {"...?! don't alpha: ¿", {"don't", "alpha:", "¿"}},
        {"ȘȚ ĂÎÂ ş", {"st", "aia", "s"}},
        // A hyphen-minus right before a digit at a token's start is a sign, and stays.
        {"spawn -5 x-5 -a --7 5-", {"spawn", "-5", "x", "5", "a", "-7", "5"}},
        {"-1,-2", {"-1", "-2"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalCommandParser::tokenize(c.text).join('|').toStdString(), c.tokens.join('|').toStdString())
            << c.text;
}

// Changing case, accents, spacing and sentence marks of a command never changes what it means.
TEST(LocalCommandParser, ReadsRandomCommandsTheSameWhateverTheirSpelling) {
    // Verbs, counts, kinds, roles and names are mixed so that random picks can form valid
    // sentences as well as nonsense. Both must read the same in either spelling.
    const QStringList words{"start", "stop",  "pause", "resume", "2",      "three",  "a",         "claude", "codex",
                            "team",  "alpha", "bo",    "all",    "to",     "the",    "reviewers", "map",    "open",
                            "focus", "on",    "hand",  "off",    "preset", "deploy", "zarnel",    "link",   "frontend"};
    const QStringList verbs{"start", "stop", "pause", "close", "open", "focus on", "hand off", "deploy", "link"};
    // A fixed seed repeats the same sentences on each run, so a failure can be reproduced.
    // Changing the word lists or the order of the draws changes the sentences, and with them the
    // count checked at the end.
    QRandomGenerator random(2808);
    int understood = 0;
    for (int round = 0; round < 3000; ++round) {
        // Mostly a verb first, so that the words after it reach the grammar.
        QStringList picked{random.bounded(4) ? verbs.at(random.bounded(verbs.size()))
                                             : words.at(random.bounded(words.size()))};
        // Zero to four words follow the first pick, so a verb standing alone is covered too.
        const int length = random.bounded(5);
        for (int i = 0; i < length; ++i) picked.append(words.at(random.bounded(words.size())));
        const QString plain = picked.join(' ');
        // "stop bo" becomes "  STOP  BO !" or the same with tab, comma and space between the
        // words. The lone mark at the end must vanish without leaving a token.
        QString respelled = "  " + picked.join(random.bounded(2) ? "  " : "\t, ").toUpper() + " !";
        // This has to follow toUpper, which has turned each "a" into "A". Both cases of the letter
        // therefore end up accented.
        respelled.replace("A", "\u00c2");
        // A preset's name comes as typed, and the respelling's commas with it; what it names is its folded form.
        const auto meaning = [](std::optional<BoardAction> action) {
            // The action is a copy, so its name can be rewritten in place. Commas become spaces
            // before folding, and the plain reading goes through the same steps, so both sides are
            // compared in one form.
            if (action)
                if (auto* deploy = std::get_if<A::DeployPreset>(&action->value))
                    deploy->name = TextFold::fold(deploy->name.replace(u',', u' '));
            return action;
        };
        const std::optional<BoardAction> action = meaning(parsed(plain));
        EXPECT_EQ(meaning(parsed(respelled)), action) << plain.toStdString() << " / " << respelled.toStdString();
        if (action) ++understood;
    }
    // Two refusals also compare equal, so a parser that refused everything would pass the loop.
    // This lower bound rules that out.
    EXPECT_GT(understood, 100) << understood;  // the sequence reaches the grammar, not only its refusals
}

}  // namespace
