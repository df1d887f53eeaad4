/*
 * Decides which waiting console a new log file belongs to, and checks each rule of that decision.
 * Consoles register an id, a folder, a spawn time and a way to read their Enter presses; a query
 * about a file then names an owner or nobody. A known prompt text is matched first and press times
 * settle the rest. A named owner is remembered for the file, and bind turns that assignment into a
 * claim, once and for that owner only. The last test runs these steps from many threads sharing
 * one matcher.
 */
#include "CobaltineKit/Agents/RolloutMatcher.h"

#include "CobaltineKit/Console/EnterTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using cobaltine::EnterTracker;
using cobaltine::RolloutMatcher;

namespace {

// Creation time of the log in most tests. The other times are given in seconds relative to it, so
// negative numbers lie before the log existed.
const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000, Qt::UTC);
const QString kFolder = QStringLiteral("/home/me/project");
const QString kFile = QStringLiteral("/s/2025/06/15/rollout-a.jsonl");

// Rounding to whole milliseconds keeps the boundary cases exact: -2.501 becomes -2501 ms, where
// cutting off the fraction of an inexact product could give -2500 and land inside the limit.
QDateTime at(double seconds) { return kCreated.addMSecs(qRound64(seconds * 1000)); }

// One waiting Codex console: its tail's id and its Enter presses.
struct Console {
    QUuid id = QUuid::createUuid();
    EnterTracker tracker;
    QString cwd = kFolder;
    // Two minutes before the log's creation and the same for each console unless a test changes
    // it, so ties normally fall through to the id.
    QDateTime spawnedAt = at(-120);

    // A null fixedId leaves the random id in place; the tie tests pass fixed ones because there
    // the text of the id decides.
    explicit Console(std::initializer_list<double> enters = {}, QUuid fixedId = {}) {
        if (!fixedId.isNull()) id = fixedId;
        for (double s : enters) tracker.press(at(s));
    }
    // The folder and spawn time are handed over at registration, so a test that changes them must
    // do so before calling this or register again. Presses are read through the tracker's reader,
    // and ones made after registration still count.
    void registerWith(RolloutMatcher& matcher) const { matcher.registerTail(id, cwd, spawnedAt, tracker.reader()); }
};

// Asks with times only, for a file in the usual folder created at the usual time. An empty
// taskStart stands for a log whose task has not begun.
std::optional<QUuid> ownerAt(RolloutMatcher& matcher, std::optional<double> taskStart, const QString& file = kFile) {
    return matcher.owner(file, kFolder, kCreated, taskStart ? std::optional(at(*taskStart)) : std::nullopt);
}

}  // namespace

TEST(RolloutMatcher, OneConsoleIsChosenByAnEnterCloseToTheTaskStart) {
    // Task start 0.5 s after the file's creation; Enter times relative to the creation.
    const struct {
        // With the task start at 0.5, a single console's Enter must lie from -2.5 to 1.0, both
        // ends included. One millisecond earlier, at -2.501, is already refused.
        double enter;
        bool chosen;
    } cases[] = {
        {-0.5, true},                    // 1 s before the task started
        {-2.5, true},                    // the earliest allowed: task start minus 3 s
        {-2.501, false}, {-3.5, false},  // 4 s before
        {1.0, true},                     // task start plus 0.5 s
        {1.1, false},                    // plus 0.6 s
    };
    for (const auto& c : cases) {
        // A matcher remembers the files it has assigned, so each case needs a new one; otherwise
        // the first match would answer for the cases after it.
        RolloutMatcher matcher;
        Console console({c.enter});
        console.registerWith(matcher);
        EXPECT_TRUE(matcher.needsTaskStart(kFile, kFolder, kCreated)) << c.enter;
        EXPECT_EQ(ownerAt(matcher, 0.5), c.chosen ? std::optional(console.id) : std::nullopt) << c.enter;
        // A file not given stays open and is offered again; a given one is reported once taken.
        EXPECT_EQ(matcher.needsTaskStart(kFile, kFolder, kCreated), !c.chosen) << c.enter;
        EXPECT_EQ(ownerAt(matcher, 0.5), c.chosen ? std::optional(console.id) : std::nullopt) << c.enter;
    }
}

TEST(RolloutMatcher, EligibilityWindowAndFolder) {
    // An Enter counts for a file from 30 s before its creation to 2 s after it, both ends
    // included. Outside that window needsTaskStart is false too, since no console could take the
    // file.
    const struct {
        double enter;
        bool eligible;
    } cases[] = {{-30.0, true},  {-30.001, false}, {-31.0, false}, {2.0, true},
                 {2.001, false}, {3.0, false},     {0.0, true}};
    for (const auto& c : cases) {
        RolloutMatcher matcher;
        Console console({c.enter});
        console.registerWith(matcher);
        EXPECT_EQ(matcher.needsTaskStart(kFile, kFolder, kCreated), c.eligible) << c.enter;
        // The task start lies right at the Enter, so only eligibility decides.
        EXPECT_EQ(ownerAt(matcher, c.enter), c.eligible ? std::optional(console.id) : std::nullopt) << c.enter;
    }

    RolloutMatcher matcher;
    Console elsewhere({0.0});
    // The folder name begins with the wanted one, so comparing only the start of the path would
    // wrongly match. Folders must be equal.
    elsewhere.cwd = QStringLiteral("/home/me/project2");
    elsewhere.registerWith(matcher);
    EXPECT_FALSE(matcher.needsTaskStart(kFile, kFolder, kCreated));
    EXPECT_EQ(ownerAt(matcher, 0.0), std::nullopt);

    // A later registration of the same tail replaces the earlier one.
    elsewhere.cwd = kFolder;
    elsewhere.registerWith(matcher);
    EXPECT_EQ(ownerAt(matcher, 0.0), elsewhere.id);
}

TEST(RolloutMatcher, NothingIsAssignedWithoutATaskStart) {
    RolloutMatcher matcher;
    Console console({-0.2});
    console.registerWith(matcher);
    // Without a task start no assignment is made, so the bind that follows has nothing to confirm
    // and the file stays open. Once the start is known as 0.1, the Enter 0.3 s before it wins.
    EXPECT_EQ(ownerAt(matcher, std::nullopt), std::nullopt);
    EXPECT_FALSE(matcher.bind(console.id, kFile));
    EXPECT_TRUE(matcher.needsTaskStart(kFile, kFolder, kCreated));
    EXPECT_EQ(ownerAt(matcher, 0.1), console.id);
}

TEST(RolloutMatcher, SeveralConsolesTheLatestEnterBeforeTheTaskWins) {
    RolloutMatcher matcher;
    // This press lies 10 s before the task start. That would be too early for a console on its
    // own, but among several the 3 s limit is not applied; it loses only because the other press
    // is later.
    Console early({-9.0});
    Console late({0.0, 5.0});  // 1 s before the task start; 5 s after creation lies outside the window
    early.registerWith(matcher);
    late.registerWith(matcher);
    EXPECT_EQ(ownerAt(matcher, 1.0), late.id);
    // The other tail gets the same answer and cannot take the file.
    EXPECT_EQ(ownerAt(matcher, 1.0), late.id);
    EXPECT_FALSE(matcher.bind(early.id, kFile));
    EXPECT_TRUE(matcher.bind(late.id, kFile));
    // Once claimed, the file has no owner to report any more, not even the console that holds it.
    EXPECT_EQ(ownerAt(matcher, 1.0), std::nullopt);

    // Only the upper bound counts with several: 25 s before beats a press after the task start plus 0.5 s.
    RolloutMatcher second;
    Console patient({-24.0});
    // With the task start at 1.0 the upper bound is 1.5. A press at 1.6 is still inside the 2 s
    // eligibility window, so it is this bound that rules it out.
    Console hasty({1.6});
    patient.registerWith(second);
    hasty.registerWith(second);
    EXPECT_EQ(ownerAt(second, 1.0), patient.id);

    // Nobody pressed before the task start plus 0.5 s: no owner, and nothing is recorded.
    RolloutMatcher third;
    Console a({1.7});
    Console b({1.8});
    a.registerWith(third);
    b.registerWith(third);
    EXPECT_EQ(ownerAt(third, 1.0), std::nullopt);
    // Both presses are eligible but too late for this task start. The file must stay open so that
    // a later query can still assign it.
    EXPECT_TRUE(third.needsTaskStart(kFile, kFolder, kCreated));
}

TEST(RolloutMatcher, ALogGoesToTheConsoleThatSentItsPrompt) {
    // Enter presses relative to the log's creation, with the text each submitted (none: not known).
    using Sent = std::vector<std::pair<double, std::optional<const char*>>>;
    // Each case lists the consoles with their presses, then what is known of the log's first turn.
    // In the 3.27 s case the Enter at -2.77 misses the 3 s limit, so only the text can choose it.
    // Where only presses of the same text count, the latest press overall is at -0.2 but carries
    // other text; that console's matching press is at -2.0 and loses to the one at -1.0.
    const struct Case {
        const char* name;
        std::vector<Sent> consoles;
        std::optional<double> taskStart;
        std::optional<const char*> prompt;
        // Tells a missing prompt that may still arrive (false) from one the log will not record
        // (true). With known texts the first means waiting and the second means deciding by time.
        bool settled;
        int owner;  // index into consoles; -1: none yet
    } cases[] = {
        {"two consoles sent 1 ms apart: the first one's log", {{{0.0, "alpha"}}, {{0.001, "beta"}}}, 0.5, "alpha", true,
         0},
        {"two consoles sent 1 ms apart: the second one's log", {{{0.0, "alpha"}}, {{0.001, "beta"}}}, 0.5, "beta", true,
         1},
        {"the text decides even when the task started 3.27 s after the Enter", {{{-2.77, "alpha"}}}, 0.5, "alpha", true,
         0},
        {"equal texts: the later Enter before the task start", {{{-1.0, "same"}}, {{-0.5, "same"}}}, 0.5, "same", true,
         1},
        {"equal texts: only the presses of that text count",
         {{{-1.0, "same"}}, {{-2.0, "same"}, {-0.2, "other"}}},
         0.5,
         "same",
         true,
         0},
        {"texts are compared trimmed, CR LF read as LF", {{{0.0, " one\r\ntwo  "}}}, 0.5, "one\ntwo\n", true, 0},
        {"without a task start the text still decides", {{{0.0, "alpha"}}, {{0.1, "beta"}}}, std::nullopt, "alpha",
         true, 0},
        {"no text matches: the console whose text is not known, by time",
         {{{0.0, "alpha"}}, {{0.1, std::nullopt}}},
         0.5,
         "rewritten by the agent",
         true,
         1},
        {"no text matches and all are known: times decide among all", {{{0.0, "alpha"}}}, 0.5, "rewritten", true, 0},
        {"the prompt still to come while a text could tell: wait", {{{0.0, "alpha"}}, {{0.1, "beta"}}}, 0.5,
         std::nullopt, false, -1},
        {"the prompt still to come but no text is known: times decide", {{{0.0, std::nullopt}}}, 0.5, std::nullopt,
         false, 0},
        {"a log that records no prompt: times decide", {{{0.0, "alpha"}}, {{0.001, "beta"}}}, 0.5, std::nullopt, true,
         1},
        {"a console in another folder never takes it", {}, 0.5, "alpha", true, -1},
    };
    for (const Case& c : cases) {
        RolloutMatcher matcher;
        std::vector<std::unique_ptr<Console>> consoles;
        for (const Sent& sent : c.consoles) {
            auto& console = consoles.emplace_back(std::make_unique<Console>());
            for (const auto& [when, text] : sent)
                console->tracker.press(at(when), text ? std::optional(QString::fromUtf8(*text)) : std::nullopt);
            // Registers the submissions rather than the plain reader used elsewhere, because these
            // cases need the text of a press as well as its time.
            matcher.registerTail(console->id, console->cwd, console->spawnedAt, console->tracker.submissions());
        }
        // Present in each case with the text and a time that would often match. If the folder were
        // not checked before the text, this console would compete for the log.
        Console elsewhere;
        elsewhere.cwd = QStringLiteral("/home/me/other");
        elsewhere.tracker.press(at(0.0), QStringLiteral("alpha"));
        matcher.registerTail(elsewhere.id, elsewhere.cwd, elsewhere.spawnedAt, elsewhere.tracker.submissions());

        const RolloutMatcher::FirstTurn turn{c.taskStart ? std::optional(at(*c.taskStart)) : std::nullopt,
                                             c.prompt ? std::optional(QString::fromUtf8(*c.prompt)) : std::nullopt,
                                             c.settled};
        // The id is looked up only for an index of 0 or more; the last case has no consoles in the
        // folder, so its -1 must not reach the vector.
        const std::optional<QUuid> expected = c.owner < 0 ? std::nullopt : std::optional(consoles[c.owner]->id);
        EXPECT_EQ(matcher.owner(kFile, kFolder, kCreated, turn), expected) << c.name;
        // Every tail asking about the file hears the same.
        EXPECT_EQ(matcher.owner(kFile, kFolder, kCreated, turn), expected) << c.name;
        // An owner found by text can claim the file just like one found by time.
        if (expected) {
            EXPECT_TRUE(matcher.bind(*expected, kFile)) << c.name;
        }
    }
}

TEST(RolloutMatcher, TiesGoToTheOlderConsoleThenTheSmallerIdentityText) {
    const QUuid small = QUuid::fromString(QStringLiteral("0a000000-0000-4000-8000-000000000000"));
    const QUuid large = QUuid::fromString(QStringLiteral("f0000000-0000-4000-8000-000000000000"));
    {
        RolloutMatcher matcher;
        // The older console gets the larger id and is registered second, so neither the id order
        // nor the order of registration can produce the expected answer by chance.
        Console older({-1.0}, large);
        Console newer({-1.0}, small);
        older.spawnedAt = at(-300);
        newer.spawnedAt = at(-200);
        newer.registerWith(matcher);
        older.registerWith(matcher);
        EXPECT_EQ(ownerAt(matcher, 0.0), large);
    }
    {
        RolloutMatcher matcher;
        // Press and spawn times are equal here, which leaves the id text: the one starting with 0
        // beats the one starting with f although it registered later.
        Console first({-1.0}, large);
        Console second({-1.0}, small);
        first.registerWith(matcher);
        second.registerWith(matcher);
        EXPECT_EQ(ownerAt(matcher, 0.0), small);
    }
    // Upper-case text order: digits sort before letters.
    {
        RolloutMatcher matcher;
        Console letters({-1.0}, QUuid::fromString(QStringLiteral("a0000000-0000-4000-8000-000000000000")));
        Console digits({-1.0}, QUuid::fromString(QStringLiteral("90000000-0000-4000-8000-000000000000")));
        letters.registerWith(matcher);
        digits.registerWith(matcher);
        EXPECT_EQ(ownerAt(matcher, 0.0), digits.id);
    }
}

TEST(RolloutMatcher, AFileAssignedToAStoppedTailGoesToNoOne) {
    RolloutMatcher matcher;
    Console chosen({-1.0});
    chosen.registerWith(matcher);
    ASSERT_EQ(ownerAt(matcher, 0.0), chosen.id);
    // Unregistering does not release the assignment. The press at -0.5 below would otherwise win
    // the file, yet it gets no owner and neither console can bind it.
    matcher.unregister(chosen.id);

    Console other({-0.5});
    other.registerWith(matcher);
    EXPECT_EQ(ownerAt(matcher, 0.0), std::nullopt);
    EXPECT_FALSE(matcher.needsTaskStart(kFile, kFolder, kCreated));
    EXPECT_FALSE(matcher.bind(other.id, kFile));
    EXPECT_FALSE(matcher.bind(chosen.id, kFile));
    // Assigned and claimed are separate states: only a successful bind makes a file claimed.
    EXPECT_FALSE(matcher.isClaimed(kFile));
}

TEST(RolloutMatcher, BindIsRefusedToAllButTheAssignedPendingConsoleAndOnlyOnce) {
    RolloutMatcher matcher;
    Console owner({-1.0});
    Console other({-20.0});
    owner.registerWith(matcher);
    other.registerWith(matcher);
    const QString unassigned = QStringLiteral("/s/2025/06/15/rollout-b.jsonl");

    ASSERT_EQ(ownerAt(matcher, 0.0), owner.id);
    // The refusals come before the successful bind on purpose: a failed attempt must leave the
    // assignment intact, so that the right owner can still claim.
    EXPECT_FALSE(matcher.bind(other.id, kFile)) << "assigned to another console";
    EXPECT_FALSE(matcher.bind(owner.id, unassigned)) << "never assigned";
    EXPECT_FALSE(matcher.isClaimed(kFile));
    EXPECT_TRUE(matcher.bind(owner.id, kFile));
    EXPECT_TRUE(matcher.isClaimed(kFile));
    EXPECT_FALSE(matcher.bind(owner.id, kFile)) << "no longer pending";

    // A console that claimed is no longer chosen; the other still can be for another file.
    owner.tracker.press(at(99.0));
    const QDateTime laterCreated = at(100);
    EXPECT_EQ(matcher.owner(unassigned, kFolder, laterCreated, at(99.5)), std::nullopt);
    // The earlier answer of nobody was not recorded, and this console is still registered, so its
    // new press 0.3 s before the task start is enough to win.
    other.tracker.press(at(99.2));
    EXPECT_EQ(matcher.owner(unassigned, kFolder, laterCreated, at(99.5)), other.id);

    // Registering anew (a new conversation in the same console) is a new tail.
    Console again({-1.0});
    // The new tail has a new id and a press that would qualify, but the claim on the file outlives
    // the conversation that made it.
    again.registerWith(matcher);
    EXPECT_EQ(ownerAt(matcher, 0.0), std::nullopt) << "a claimed file never changes hands";
    EXPECT_FALSE(matcher.bind(again.id, kFile));
}

TEST(RolloutMatcher, TailsOnManyThreadsEachTakeTheirOwnFile) {
    // Per folder: four files a minute apart; each console pressed Enter shortly before its file's
    // task began, and a rival in the first folder pressed earlier for file 0.
    const QStringList folders = {QStringLiteral("/p/one"), QStringLiteral("/p/two")};
    constexpr int filesPerFolder = 4;
    struct File {
        QString path;
        QString cwd;
        QDateTime created;
        QDateTime taskStart;
    };
    std::vector<File> files;
    std::vector<std::unique_ptr<Console>> consoles;
    std::map<QString, QUuid> expected;
    for (const QString& folder : folders) {
        for (int k = 0; k < filesPerFolder; ++k) {
            // Files in a folder are 60 s apart and each Enter comes 0.3 s before its file's
            // creation. A console's press is thus outside the 30 s window of the next file, and
            // each file has exactly one right owner.
            const double c = 60.0 * k;
            files.push_back({QStringLiteral("%1/rollout-%2.jsonl").arg(folder).arg(k), folder, at(c), at(c + 0.4)});
            auto console = std::make_unique<Console>(std::initializer_list<double>{c - 0.3});
            console->cwd = folder;
            expected[files.back().path] = console->id;
            consoles.push_back(std::move(console));
        }
    }
    // Eligible for file 0 of the first folder, at 8 s before its creation, but always beaten by
    // the press at -0.3. It is the one console that must end without a file.
    auto rival = std::make_unique<Console>(std::initializer_list<double>{-8.0});
    rival->cwd = folders[0];
    Console* const rivalPtr = rival.get();
    consoles.push_back(std::move(rival));

    RolloutMatcher matcher;
    for (const auto& console : consoles) console->registerWith(matcher);

    std::mutex resultLock;
    // Lists instead of single ids, so that a file claimed twice shows up as two entries and is not
    // overwritten.
    std::map<QString, std::vector<QUuid>> claims;
    std::atomic<bool> stop{false};
    // Something keeps the Enter trackers' locks busy meanwhile.
    std::thread reader([&] {
        while (!stop)
            for (const auto& console : consoles) (void)console->tracker.reader()();
    });
    std::vector<std::thread> tails;
    for (const auto& console : consoles) {
        tails.emplace_back([&, me = console.get()] {
            // Each tail walks the files from its own starting point, like a discovery poll.
            const size_t offset = std::hash<QString>()(me->id.toString()) % files.size();
            // A tail leaves as soon as it has claimed. The limit on polls is what ends the rival,
            // which never succeeds.
            for (int poll = 0; poll < 50; ++poll) {
                for (size_t i = 0; i < files.size(); ++i) {
                    const File& f = files[(i + offset) % files.size()];
                    if (f.cwd != me->cwd || matcher.isClaimed(f.path)) continue;
                    (void)matcher.needsTaskStart(f.path, f.cwd, f.created);
                    // Whichever tail asks first may cause the assignment, even for another
                    // console. Only the thread whose own id comes back goes on to bind, so owner
                    // must run before bind.
                    if (matcher.owner(f.path, f.cwd, f.created, f.taskStart) == me->id &&
                        matcher.bind(me->id, f.path)) {
                        // The matcher is shared without a lock of the test's own, but the result
                        // map is a plain one and needs this.
                        std::lock_guard guard(resultLock);
                        claims[f.path].push_back(me->id);
                        return;
                    }
                }
                std::this_thread::yield();
            }
        });
    }
    // The tails are joined before the reader is told to stop, so the trackers stay busy for as
    // long as matching goes on. After that the results can be read without the lock.
    for (auto& t : tails) t.join();
    stop = true;
    reader.join();

    // Nine consoles compete for eight files; an equal count means that no file was left unclaimed.
    ASSERT_EQ(claims.size(), files.size());
    for (const File& f : files) {
        ASSERT_EQ(claims[f.path].size(), 1u) << f.path.toStdString();
        EXPECT_EQ(claims[f.path].front(), expected[f.path]) << f.path.toStdString();
        EXPECT_TRUE(matcher.isClaimed(f.path));
    }
    for (const auto& [path, ids] : claims) EXPECT_NE(ids.front(), rivalPtr->id);
}
