/*
 * Turns a typed English or Romanian command into at most one board action by matching folded words
 * against fixed tables. The text is cut into tokens with their positions, the opening tokens pick
 * a verb, and that verb's parser reads the rest, taking board names by longest match before single
 * words. A reader that meets a word it does not know gives up on the whole command instead of
 * acting on part of it, and an empty result means the text was not understood. A second, looser
 * check only tells whether a text resembles a command. Nothing is kept between calls except the
 * word tables.
 */
#include "CobaltineKit/Orchestrator/LocalCommandParser.h"

#include "CobaltineKit/Base/TextFold.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace cobaltine::LocalCommandParser {

namespace {

using Tokens = QStringList;

// One way to say a verb, as the tokens that must open the command: "pune pe pauza" is three tokens
// for pause.
struct Phrase {
    Tokens words;
    Verb verb;
};

// Every word is stored folded, as tokens are.
struct Tables {
    QList<Phrase> phrases;  // longest first; equal lengths in table order
    // A word may stand in several sets ("tester" is both a role and a person word), so the order
    // in which a reader tests the sets decides its meaning.
    QSet<QString> allWords, teamWords, mapWords, loopWords, presetWords, consoleWords, personRoleWords, articleWords,
        toWords, stopwords;
    QHash<QString, AgentKind> agentWords;
    QHash<QString, TeamRole> roleWords;
    QHash<QString, int> numberWords;
};

// The words are not folded here, so they must be written in folded form already: lower case and
// without diacritics, or no token would ever equal them.
QSet<QString> wordSet(const char* words) {
    const QStringList list = QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(list.cbegin(), list.cend());
}

QList<Phrase> verbPhrases() {
    // A space separates phrases and a plus sign joins the words of one phrase.
    const QList<std::pair<Verb, const char*>> table{
        {Verb::spawn, "spawn launch start add make create porneste lanseaza adauga fa creeaza"},
        {Verb::pause, "pune+pe+pauza pause pauza suspend"},
        {Verb::resume, "resume unpause reia"},
        {Verb::stop, "stop close kill opreste inchide"},
        {Verb::open, "open show deschide arata"},
        {Verb::focus, "du+ma+la mergi+la arata+mi go+to focus+on focus"},
        {Verb::handoff, "hand+off handoff pass preda"},
        {Verb::deploy, "deploy load incarca"},
        {Verb::link, "link connect leaga conecteaza"},
        {Verb::unlink, "unlink disconnect dezleaga deconecteaza"},
    };
    QList<Phrase> phrases;
    for (const auto& [verb, words] : table) {
        for (const QString& phrase : QString::fromLatin1(words).split(u' ')) phrases.append({phrase.split(u'+'), verb});
    }
    // findVerb takes the first phrase that fits, so longer ones must come first. "arata mi Gamma"
    // has to reach focus through "arata mi"; tried earlier, the single word "arata" would make it
    // open and leave "mi" behind.
    std::stable_sort(phrases.begin(), phrases.end(),
                     [](const Phrase& a, const Phrase& b) { return a.words.size() > b.words.size(); });
    return phrases;
}

Tables buildTables() {
    Tables t;
    t.phrases = verbPhrases();
    t.allWords = wordSet("all everyone everybody everything tot toti toate toata");
    t.teamWords = wordSet("team teams echipa echipe echipei echipele group grup");
    t.mapWords = wordSet("map harta");
    t.loopWords = wordSet("loop loops bucla bucle buclele");
    t.presetWords = wordSet("preset presets presetul");
    t.consoleWords =
        wordSet("console consoles consola consolele agent agents agenti agentii orchestrator instances instante");
    t.personRoleWords = wordSet("reviewer reviewers revieweri tester testers testeri designer designers designeri");
    t.articleWords = wordSet("a an o un una");
    t.toWords = wordSet("to in into la lui catre spre");
    t.stopwords = wordSet(
        "the of more new please for me and with this these task my de noi nou niste pe cu si mai te rog pentru asta "
        "treaba sarcina");
    // Words such as "console" and "agents" count as filler, so "pause the agents" holds no target
    // and is not understood. This must come after consoleWords is filled.
    t.stopwords.unite(t.consoleWords);
    const QList<std::pair<AgentKind, const char*>> agents{
        {AgentKind::claude, "claude claudes"},
        {AgentKind::codex, "codex codexes"},
        {AgentKind::zsh, "terminal terminals terminale shell shells"},
    };
    // Each spelling, singular or plural, leads to the same agent, so the readers need no grammar
    // of their own.
    for (const auto& [agent, words] : agents) {
        for (const QString& w : QString::fromLatin1(words).split(u' ')) t.agentWords.insert(w, agent);
    }
    const QList<std::pair<TeamRole, const char*>> roles{
        {TeamRole::frontend, "frontend"},
        {TeamRole::backend, "backend"},
        {TeamRole::testing, "testers tester testing testeri"},
        {TeamRole::review, "reviewers reviewer review revieweri"},
        {TeamRole::design, "design designers designer designeri"},
        {TeamRole::docs, "docs documentation documentatie"},
        {TeamRole::security, "security securitate"},
    };
    for (const auto& [role, words] : roles) {
        for (const QString& w : QString::fromLatin1(words).split(u' ')) t.roleWords.insert(w, role);
    }
    // The two arrays run in step: index n - 1 holds the word for n, so an entry put in or left out
    // shifts the numbers after it.
    const char* english[] = {"one",   "two",   "three", "four", "five",   "six",
                             "seven", "eight", "nine",  "ten",  "eleven", "twelve"};
    const char* romanian[] = {"unu",   "doi", "trei", "patru", "cinci",      "sase",
                              "sapte", "opt", "noua", "zece",  "unsprezece", "doisprezece"};
    for (int n = 1; n <= 12; ++n) {
        t.numberWords.insert(QString::fromLatin1(english[n - 1]), n);
        t.numberWords.insert(QString::fromLatin1(romanian[n - 1]), n);
    }
    // Two and twelve have a second, feminine form in Romanian, which the array has no place for.
    t.numberWords.insert(QStringLiteral("doua"), 2);
    t.numberWords.insert(QStringLiteral("douasprezece"), 12);
    return t;
}

// Built once, on first use, whichever thread comes first.
const Tables& tables() {
    static const Tables built = buildTables();
    return built;
}

// A name of the board, by its tokens.
struct Name {
    // The name as the board gave it. It is what goes into the action, while the tokens serve only
    // for comparing.
    QString spelled;
    Tokens tokens;
};

// The names that may be matched, longest first: a name that is one team, all or agent word is left out.
QList<Name> matchableNames(const QStringList& names) {
    const Tables& t = tables();
    QList<Name> result;
    result.reserve(names.size());
    for (const QString& name : names) {
        Tokens tokens = tokenize(name);
        // A name such as "--" has no tokens. It would match at every position and move the reader
        // on by zero tokens, so the loops in parseTargets and parseNames would never end.
        if (tokens.isEmpty()) continue;
        // A console called "Claude" would otherwise take over "stop claude", which means the agent
        // kind. Only single-token names clash like this: "Claude 2" has two tokens and stays.
        if (tokens.size() == 1) {
            const QString& only = tokens.first();
            if (t.teamWords.contains(only) || t.allWords.contains(only) || t.agentWords.contains(only)) continue;
        }
        result.append({name, std::move(tokens)});
    }
    // matchName returns the first hit, so "Gamma Two" must be tried before "Gamma". Names of equal
    // length keep the caller's order, and of two names with the same tokens the earlier one wins.
    std::stable_sort(result.begin(), result.end(),
                     [](const Name& a, const Name& b) { return a.tokens.size() > b.tokens.size(); });
    return result;
}

// Compares whole tokens. The length test comes first so that the comparison never reads past the
// last token; an empty word list matches at any position within the tokens.
bool startsAt(const Tokens& tokens, qsizetype start, const Tokens& words) {
    if (start + words.size() > tokens.size()) return false;
    return std::equal(words.cbegin(), words.cend(), tokens.cbegin() + start);
}

// The longest name that begins at `start`.
const Name* matchName(qsizetype start, const Tokens& tokens, const QList<Name>& names) {
    // readSpawnWord asks about the place after a word, which may be one past the last token. The
    // pointer returned points into `names` and is good only as long as that list is unchanged.
    if (start >= tokens.size()) return nullptr;
    for (const Name& name : names) {
        if (startsAt(tokens, start, name.tokens)) return &name;
    }
    return nullptr;
}

// Where a token lies in the text it came from.
struct Span {
    // Half open, counted in UTF-16 units of the typed text, and without the punctuation stripped
    // from the token's ends.
    qsizetype start = 0;
    qsizetype end = 0;
};

// The command once its verb phrase is taken off. `rest` and `restSpans` share indexes when spans
// were given; without them `restSpans` is empty, which is enough for callers that look only at the
// words.
struct Command {
    Verb verb;
    Tokens rest;
    QList<Span> restSpans;  // in the command as typed
};

// The verb has to be the very first token: "please stop Gamma" finds none, although "please" is
// filler further on.
std::optional<Command> findVerb(const Tokens& tokens, const QList<Span>& spans = {}) {
    for (const Phrase& phrase : tables().phrases) {
        if (startsAt(tokens, 0, phrase.words))
            return Command{phrase.verb, tokens.mid(phrase.words.size()), spans.mid(phrase.words.size())};
    }
    return std::nullopt;
}

// Reads the words after pause, resume, stop, link or unlink. With a board name Gamma, "Gamma and
// codex" gives Gamma and the codex kind, "and" being filler. Order is kept, and a name or kind
// said twice is listed twice.
std::optional<QStringList> parseTargets(const Tokens& tokens, const QList<Name>& names) {
    const Tables& t = tables();
    QStringList targets;
    for (qsizetype i = 0; i < tokens.size();) {
        // Names go before the word tables, so "claude 2" is read as the console "Claude 2" and not
        // as the agent kind followed by an unknown word.
        if (const Name* name = matchName(i, tokens, names)) {
            targets.append(name->spelled);
            i += name->tokens.size();
            continue;
        }
        const QString& token = tokens.at(i++);
        if (t.allWords.contains(token)) {
            // "everyone" and "all" both end up as the one target "all", listed once.
            if (!targets.contains(QStringLiteral("all"))) targets.append(QStringLiteral("all"));
        } else if (const auto agent = t.agentWords.constFind(token); agent != t.agentWords.constEnd()) {
            targets.append(*agent == AgentKind::zsh ? QStringLiteral("terminal") : rawValue(*agent));
        } else if (!t.stopwords.contains(token) && !t.teamWords.contains(token)) {
            // One unknown word refuses everything: "stop Gamma now" must not stop Gamma on a
            // half-understood sentence.
            return std::nullopt;
        }
    }
    if (targets.isEmpty()) return std::nullopt;
    return targets;
}

// Stricter than parseTargets: only board names and filler pass, so "all", a team word or an agent
// word refuses the command. Repeated names are kept, and callers that want exactly one then refuse
// them.
std::optional<QStringList> parseNames(const Tokens& tokens, const QList<Name>& names) {
    QStringList found;
    for (qsizetype i = 0; i < tokens.size();) {
        if (const Name* name = matchName(i, tokens, names)) {
            found.append(name->spelled);
            i += name->tokens.size();
        } else if (tables().stopwords.contains(tokens.at(i))) {
            ++i;
        } else {
            return std::nullopt;
        }
    }
    if (found.isEmpty()) return std::nullopt;
    return found;
}

Tokens without(const Tokens& tokens, const QSet<QString>& words, const QSet<QString>& more = {}) {
    Tokens kept;
    for (const QString& token : tokens) {
        if (!words.contains(token) && !more.contains(token)) kept.append(token);
    }
    return kept;
}

// A whole decimal number with an optional sign, when it lies in 1 to 99.
std::optional<int> smallNumber(const QString& token) {
    // The sign is accepted so that "-5" is seen as a number and judged by the range below. It
    // comes out as none, and readSpawnWord then refuses it as an unknown word.
    const qsizetype digitsFrom = (token.startsWith(u'+') || token.startsWith(u'-')) ? 1 : 0;
    if (token.size() == digitsFrom) return std::nullopt;
    for (qsizetype i = digitsFrom; i < token.size(); ++i) {
        if (token.at(i) < u'0' || token.at(i) > u'9') return std::nullopt;
    }
    QStringView digits = QStringView(token).mid(digitsFrom);
    while (digits.size() > 1 && digits.front() == u'0') digits = digits.mid(1);
    // Leading zeros are gone by now, so "007" is 7 while "100" still has three digits and is
    // refused. Two digits at most also means the conversion below cannot overflow.
    if (digits.size() > 2) return std::nullopt;
    const int value = (token.front() == u'-' ? -1 : 1) * digits.toInt();
    if (value < 1 || value > 99) return std::nullopt;
    return value;
}

std::optional<BoardAction> parseSpawn(const Tokens& tokens, const QList<Name>& names);
std::optional<BoardAction> parseStop(const Tokens& rest, const QList<Name>& names);
std::optional<BoardAction> parseHandoff(const Tokens& rest, const QList<Name>& names);
std::optional<BoardAction> parseDeploy(const Command& command, const QString& text);

// Hands the rest of the command to the reader for its verb. `text` must be the string the spans
// were measured on, since deploy cuts its preset name out of it.
std::optional<BoardAction> parseCommand(const Command& command, const QList<Name>& names, const QString& text) {
    const Tables& t = tables();
    const Tokens& rest = command.rest;
    switch (command.verb) {
    case Verb::spawn: return parseSpawn(rest, names);
    case Verb::stop: return parseStop(rest, names);
    case Verb::pause:
    case Verb::resume:
    case Verb::link:
    case Verb::unlink: {
        const std::optional<QStringList> targets = parseTargets(rest, names);
        if (!targets) return std::nullopt;
        if (command.verb == Verb::pause) return BoardAction{BoardAction::Pause{*targets}};
        if (command.verb == Verb::resume) return BoardAction{BoardAction::Resume{*targets}};
        if (command.verb == Verb::link) return BoardAction{BoardAction::Link{*targets}};
        return BoardAction{BoardAction::Unlink{*targets}};
    }
    case Verb::open: {
        // Exactly one word may remain beside the filler: "open the map" leaves "map", while "open
        // map loops" leaves two and is refused.
        const Tokens left = without(rest, t.stopwords);
        if (left.size() != 1) return std::nullopt;
        if (t.mapWords.contains(left.first())) return BoardAction{BoardAction::OpenMap{}};
        if (t.loopWords.contains(left.first())) return BoardAction{BoardAction::OpenLoops{}};
        return std::nullopt;
    }
    case Verb::focus: {
        const std::optional<QStringList> found = parseNames(rest, names);
        if (!found || found->size() != 1) return std::nullopt;
        return BoardAction{BoardAction::Focus{found->first()}};
    }
    case Verb::handoff: return parseHandoff(rest, names);
    case Verb::deploy: return parseDeploy(command, text);
    }
    return std::nullopt;
}

// Chooses between closing a team and stopping consoles. "stop team Alpha" has a team word and one
// named target, so it closes Alpha; "stop all teams" has the target "all" and stays a plain stop.
std::optional<BoardAction> parseStop(const Tokens& rest, const QList<Name>& names) {
    const Tables& t = tables();
    const std::optional<QStringList> targets = parseTargets(rest, names);
    if (!targets) return std::nullopt;
    const bool namesTeam =
        std::any_of(rest.cbegin(), rest.cend(), [&](const QString& w) { return t.teamWords.contains(w); });
    if (namesTeam && targets->size() == 1) {
        // The target may carry the board's spelling with capitals, while the tables hold folded
        // words, so it is folded before the lookup.
        const QString folded = TextFold::fold(targets->first());
        if (!t.allWords.contains(folded) && !t.agentWords.contains(folded))
            return BoardAction{BoardAction::CloseTeam{targets->first()}};
    }
    return BoardAction{BoardAction::Stop{*targets}};
}

// Only a destination is read. "hand off this task to codex" leaves just "codex" and asks for a new
// console of that kind; "hand off Gamma to Delta" holds two names and is refused.
std::optional<BoardAction> parseHandoff(const Tokens& rest, const QList<Name>& names) {
    const Tables& t = tables();
    const Tokens left = without(rest, t.stopwords, t.toWords);
    if (left.size() == 1) {
        const auto agent = t.agentWords.constFind(left.first());
        // A terminal is no destination for a new console. The word falls through to the name
        // search below, where it counts only as part of a board name.
        if (agent != t.agentWords.constEnd() && *agent != AgentKind::zsh)
            return BoardAction{BoardAction::Handoff{std::nullopt, HandoffDestination::newConsole(*agent)}};
    }
    // parseNames does not skip to-words, so they are taken out before it runs. Other filler it
    // skips itself.
    const std::optional<QStringList> found = parseNames(without(rest, t.toWords), names);
    if (!found || found->size() != 1) return std::nullopt;
    return BoardAction{BoardAction::Handoff{std::nullopt, HandoffDestination::console(found->first())}};
}

std::optional<BoardAction> parseDeploy(const Command& command, const QString& text) {
    const Tokens& rest = command.rest;
    const auto word =
        std::find_if(rest.cbegin(), rest.cend(), [](const QString& w) { return tables().presetWords.contains(w); });
    // The name must follow the preset word: "deploy preset Web" works, "deploy Web preset" does
    // not. Words between the verb and the preset word are ignored.
    if (word == rest.cend() || word + 1 == rest.cend()) return std::nullopt;
    // The name as typed, hyphens and commas kept: the validator folds it as it folds the presets' names.
    const qsizetype first = (word + 1) - rest.cbegin();
    // For "deploy preset Web-Shop, EU" the tokens after the preset word are web, shop and eu. The
    // cut runs from the start of the first to the end of the last and gives "Web-Shop, EU". It
    // needs a command whose spans were filled in.
    const qsizetype start = command.restSpans.at(first).start;
    return BoardAction{BoardAction::DeployPreset{text.mid(start, command.restSpans.last().end - start)}};
}

// What the words of a spawn command said so far.
struct SpawnWords {
    // Left empty until a number is read, which tells a second number from the first and "3
    // testers" from plain "testers".
    std::optional<int> count;
    std::optional<AgentKind> agent;
    std::optional<TeamRole> role;
    // A role was given as people, such as "testers" and not "testing". Together with a count that
    // is enough to ask for a team.
    bool personWord = false;
    // A team word stood without a known name after it, so a new team is meant.
    bool teamWord = false;
    std::optional<QString> team;
};

// Reads one word (or a team name with the word before it) at `i`; false when the command can't be a spawn.
bool readSpawnWord(const Tokens& tokens, qsizetype& i, const QList<Name>& names, SpawnWords& words) {
    const Tables& t = tables();
    const QString& token = tokens.at(i);
    // A team word or a to-word with a name after it (a to-word may have "the" between) names the team.
    qsizetype nameAt = i + 1;
    const Name* team = nullptr;
    if (t.teamWords.contains(token) || t.toWords.contains(token)) team = matchName(nameAt, tokens, names);
    if (!team && t.toWords.contains(token) && nameAt < tokens.size() && tokens.at(nameAt) == u"the")
        team = matchName(++nameAt, tokens, names);
    if (team) {
        // A second team makes the command ambiguous, so it is refused and not overwritten.
        if (words.team) return false;
        words.team = team->spelled;
        // Both ways out of this step move `i` forward, here past the name and below by one word,
        // which is what ends the loop in parseSpawn.
        i = nameAt + team->tokens.size();
        return true;
    }
    ++i;
    if (const std::optional<int> number = smallNumber(token)) {
        if (words.count) return false;
        words.count = number;
    } else if (const auto word = t.numberWords.constFind(token); word != t.numberWords.constEnd()) {
        if (words.count) return false;
        words.count = *word;
    } else if (t.articleWords.contains(token)) {
        // "a claude": one, as when no count is given
    } else if (const auto agent = t.agentWords.constFind(token); agent != t.agentWords.constEnd()) {
        // Naming the same agent twice is harmless, but "2 claude codex" gives no way to share out
        // the count.
        if (words.agent && *words.agent != *agent) return false;
        words.agent = *agent;
    } else if (const auto role = t.roleWords.constFind(token); role != t.roleWords.constEnd()) {
        // The first role wins and later ones are passed over, though a later person word still
        // counts.
        if (!words.role) words.role = *role;
        if (t.personRoleWords.contains(token)) words.personWord = true;
    } else if (t.teamWords.contains(token)) {
        words.teamWord = true;
    } else if (!t.stopwords.contains(token) && !t.toWords.contains(token)) {
        // Numbers outside 1 to 99 also end here, since no table knows them.
        return false;
    }
    return true;
}

// Collects all words first and decides afterwards, so their order matters little: "add 2 claudes
// to Alpha" becomes a spawn of two into Alpha, and "add 3 testers" a testing team of three.
std::optional<BoardAction> parseSpawn(const Tokens& tokens, const QList<Name>& names) {
    if (tokens.isEmpty()) return std::nullopt;
    SpawnWords words;
    for (qsizetype i = 0; i < tokens.size();) {
        if (!readSpawnWord(tokens, i, names, words)) return std::nullopt;
    }
    const int count = words.count.value_or(1);
    if (words.team) {
        // Joining an existing team needs an agent kind, and a role makes no sense there: "add
        // testers to Alpha" is refused.
        if (!words.agent || words.role) return std::nullopt;
        return BoardAction{BoardAction::Spawn{*words.agent, count, words.team}};
    }
    if (!words.role) {
        if (words.teamWord)
            words.role = TeamRole::general;
        else if (words.agent)
            return BoardAction{BoardAction::Spawn{*words.agent, count, std::nullopt}};
        else
            return std::nullopt;
    } else if (!words.teamWord && !words.agent && !(words.personWord && words.count)) {
        // A role alone is too vague to act on: "make docs" may well be work for an agent. A team
        // word, an agent, or people with a count must back it up.
        return std::nullopt;
    }
    return BoardAction{
        BoardAction::CreateTeam{std::nullopt, *words.role, words.agent.value_or(AgentKind::claude), count}};
}

// ASCII digits only, as in smallNumber; QChar's own test would also accept digits of other
// scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Full stops, exclamation and question marks at a token's ends go.
bool isStripped(QChar c) { return c == u'.' || c == u'!' || c == u'?'; }

// The tokens of a text with where each lies in it. Splitting the text as typed and folding each piece gives the
// pieces that folding the whole first would: folding makes no white space, hyphen or comma.
std::pair<Tokens, QList<Span>> tokenSpans(const QString& text) {
    Tokens tokens;
    QList<Span> spans;
    qsizetype start = 0;
    // Finishes the piece from `start` up to `end`. The typed text is trimmed first, so that the
    // span leaves the punctuation out and a preset name cut from it does too.
    const auto close = [&](qsizetype end) {
        qsizetype from = start;
        qsizetype to = end;
        while (from < to && isStripped(text.at(from))) ++from;
        while (to > from && isStripped(text.at(to - 1))) --to;
        QString folded = TextFold::fold(text.mid(from, to - from));
        while (!folded.isEmpty() && isStripped(folded.front())) folded.remove(0, 1);
        while (!folded.isEmpty() && isStripped(folded.back())) folded.chop(1);
        // Neighbouring separators, as in "a, b", produce empty pieces, which are dropped. Token
        // and span are added together, which keeps their indexes equal.
        if (!folded.isEmpty()) {
            tokens.append(folded);
            spans.append({from, to});
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A minus sign opening a number keeps it negative ("spawn -5 claudes").
        const bool minus = c == u'-' && i == start && i + 1 < text.size() && isDigit(text.at(i + 1));
        // Only a minus at the start of a piece can be a sign, so "alpha-2" splits into "alpha" and
        // "2" while " -5" stays whole.
        if (c.isSpace() || c == u',' || (c == u'-' && !minus)) {
            close(i);
            // Must follow the call above, which still reads the old `start`.
            start = i + 1;
        }
    }
    // No separator follows the last piece, so it is closed here.
    close(text.size());
    return {tokens, spans};
}

}  // namespace

// Names and commands go through the same splitting, so "Web-Shop" on the board matches "web shop"
// as typed.
QStringList tokenize(const QString& text) { return tokenSpans(text).first; }

QList<BoardAction> parse(const QString& text, const QStringList& names) {
    const auto [tokens, spans] = tokenSpans(text);
    const std::optional<Command> command = findVerb(tokens, spans);
    if (!command) return {};
    std::optional<BoardAction> action = parseCommand(*command, matchableNames(names), text);
    if (!action) return {};
    return {std::move(*action)};
}

// Looser than parse: a verb, then at least one board word or name, with unknown words allowed.
// "stop all the servers" passes here although parse refuses it; a verb on its own does not.
bool looksLikeCommand(const QString& text, const QStringList& names) {
    const std::optional<Command> command = findVerb(tokenize(text));
    if (!command || command->rest.isEmpty()) return false;
    const Tables& t = tables();
    for (const QString& token : command->rest) {
        for (const QSet<QString>* set : {&t.allWords, &t.teamWords, &t.mapWords, &t.loopWords, &t.presetWords,
                                         &t.consoleWords, &t.personRoleWords}) {
            if (set->contains(token)) return true;
        }
        if (t.agentWords.contains(token)) return true;
    }
    // The spaces around both sides make the search match whole tokens, so a console named "eta" is
    // not found inside "beta".
    const QString haystack = QLatin1Char(' ') + command->rest.join(u' ') + QLatin1Char(' ');
    return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
        const Tokens tokens = tokenize(name);
        return !tokens.isEmpty() && haystack.contains(QLatin1Char(' ') + tokens.join(u' ') + QLatin1Char(' '));
    });
}

}  // namespace cobaltine::LocalCommandParser
