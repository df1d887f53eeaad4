/*
 * Checks how reported usage windows are folded into the book, account by account. The merge table
 * pins the rule for one stored and one reported window; the other tests send whole snapshots
 * through record and look at what is stored, in which order accounts and labels appear, and when
 * the update time moves. The current time is passed in with each record call, so nothing here
 * reads the real clock. Several tests push one book through many records, so later expectations
 * rest on earlier steps.
 */
#include "CobaltineKit/Accounts/UsageBook.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace cobaltine;

namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);

// Needs the full HH:mm:ss form. A text such as "12:00" would parse to an invalid time, which
// QDateTime silently turns into midnight when the date is valid.
QDateTime at(const char* time) { return QDateTime(kNoon.date(), QTime::fromString(time, "HH:mm:ss"), Qt::UTC); }

std::optional<UsageWindow> window(int percent, std::optional<QDateTime> resetsAt) {
    return UsageWindow(percent, std::move(resetsAt));
}

// Keeps "no window" ("none") apart from "a window without a reset" ("40%@-"). Milliseconds are
// included because the 600.5 s case differs from 12:10:00 only by them.
std::string text(const std::optional<UsageWindow>& w) {
    if (!w) return "none";
    return std::to_string(w->percent) + "%@" +
           (w->resetsAt ? w->resetsAt->toString(Qt::ISODateWithMs).toStdString() : "-");
}

UsageSnapshot fiveHour(int percent, std::optional<QDateTime> resetsAt) {
    return UsageSnapshot(window(percent, std::move(resetsAt)), std::nullopt, {});
}

// An account key that isn't empty; std::nullopt is the key of the main account.
const QUuid kBookWork = QUuid::fromString(QStringLiteral("6f1c2b7a-93d4-4e0b-8a51-0c7e2d9f4b13"));

}  // namespace

// Resets at most 600 s apart, in either direction, count as one window, and then the higher
// percent and the later reset are kept independently: 40 % at 12:00 with 35 % at 12:04 gives 40 %
// at 12:04. Further apart, the window with the later reset wins whole, so 90 % at 12:00 gives way
// to 5 % at 17:00. A window with a reset beats one without, and if neither has one the report
// wins.
TEST(UsageBook, MergeKeepsOneWindowPerResetAndLetsALaterResetBeginANewOne) {
    const struct Case {
        const char* name;
        std::optional<UsageWindow> stored, reported, kept;
    } cases[] = {
        {"no report keeps the stored window", window(40, at("12:00:00")), std::nullopt, window(40, at("12:00:00"))},
        {"no report and nothing stored", std::nullopt, std::nullopt, std::nullopt},
        {"nothing stored takes the report", std::nullopt, window(35, at("12:04:00")), window(35, at("12:04:00"))},
        {"40 %@12:00 with 35 %@12:04 keeps 40 % until 12:04", window(40, at("12:00:00")), window(35, at("12:04:00")),
         window(40, at("12:04:00"))},
        {"90 %@12:00 with 5 %@17:00 begins a new window", window(90, at("12:00:00")), window(5, at("17:00:00")),
         window(5, at("17:00:00"))},
        {"a stored 17:00 beats a reported 12:00", window(30, at("17:00:00")), window(80, at("12:00:00")),
         window(30, at("17:00:00"))},
        {"600 s apart is the same window", window(50, at("12:00:00")), window(20, at("12:10:00")),
         window(50, at("12:10:00"))},
        {"600 s earlier is the same window too", window(20, at("12:10:00")), window(50, at("12:00:00")),
         window(50, at("12:10:00"))},
        {"equal resets take the higher percent", window(50, at("12:00:00")), window(60, at("12:00:00")),
         window(60, at("12:00:00"))},
        {"601 s later begins a new window", window(50, at("12:00:00")), window(20, at("12:10:01")),
         window(20, at("12:10:01"))},
        {"601 s earlier is out of date", window(20, at("12:10:01")), window(50, at("12:00:00")),
         window(20, at("12:10:01"))},
        {"600.5 s apart are two windows", window(50, at("12:00:00")), window(20, at("12:10:00").addMSecs(500)),
         window(20, at("12:10:00").addMSecs(500))},
        {"a stored window without reset takes any report", window(70, std::nullopt), window(10, at("12:00:00")),
         window(10, at("12:00:00"))},
        {"no reset time on either side takes the report", window(70, std::nullopt), window(10, std::nullopt),
         window(10, std::nullopt)},
        {"a report without reset keeps the stored window", window(40, at("12:00:00")), window(90, std::nullopt),
         window(40, at("12:00:00"))},
    };
    for (const Case& c : cases) EXPECT_EQ(text(UsageBook::merge(c.stored, c.reported)), text(c.kept)) << c.name;
}

TEST(UsageBook, RecordingAddsAccountsInFirstSeenOrderAndStampsOnlyChanges) {
    UsageBook book;
    book.record(UsageSnapshot(), kBookWork, kNoon);
    EXPECT_EQ(book.order, (std::vector<UsageBook::AccountKey>{kBookWork}));
    EXPECT_EQ(*book.find(kBookWork), AccountUsage()) << "an empty snapshot adds the account without windows or time";
    // A copy, because record changes the book in place.
    const UsageBook afterEmpty = book;
    book.record(UsageSnapshot(), kBookWork, kNoon.addSecs(5));
    EXPECT_EQ(book, afterEmpty) << "recording it again changes nothing";

    // The steps build on each other and can't be reordered. In the third, 40 % stays but the reset
    // moves by 30 s, and that alone counts as a change and moves the stamp.
    const struct Step {
        const char* name;
        UsageSnapshot snapshot;
        QDateTime now;
        std::optional<UsageWindow> fiveHour, sevenDay;
        QDateTime updatedAt;
    } steps[] = {
        {"first windows", UsageSnapshot(window(40, at("17:00:00")), window(7, std::nullopt), {}), kNoon,
         window(40, at("17:00:00")), window(7, std::nullopt), kNoon},
        {"an equal report keeps the time", UsageSnapshot(window(40, at("17:00:00")), window(7, std::nullopt), {}),
         kNoon.addSecs(60), window(40, at("17:00:00")), window(7, std::nullopt), kNoon},
        {"a lower percent of the same window keeps it and takes the later reset", fiveHour(35, at("17:00:30")),
         kNoon.addSecs(90), window(40, at("17:00:30")), window(7, std::nullopt), kNoon.addSecs(90)},
        {"no seven-day window leaves the stored one", fiveHour(41, at("17:00:30")), kNoon.addSecs(120),
         window(41, at("17:00:30")), window(7, std::nullopt), kNoon.addSecs(120)},
    };
    for (const Step& s : steps) {
        const UsageBook before = book;
        book.record(s.snapshot, std::nullopt, s.now);
        // Looked up after recording: before the first step the book has no main account to
        // dereference.
        const AccountUsage& main = *book.find(std::nullopt);
        EXPECT_EQ(text(main.fiveHour), text(s.fiveHour)) << s.name;
        EXPECT_EQ(text(main.sevenDay), text(s.sevenDay)) << s.name;
        EXPECT_EQ(main.updatedAt, s.updatedAt) << s.name;
        // The expected stamp equals the step's time just when something changed. The second step
        // runs at 12:01 but expects noon, so the book must equal its copy; in the other steps the
        // book must differ.
        EXPECT_EQ(book == before, s.updatedAt != s.now) << s.name;
    }
    // Four records for the main account add a single entry, behind the account seen earlier.
    EXPECT_EQ(book.order, (std::vector<UsageBook::AccountKey>{kBookWork, std::nullopt}));
}

// A known label merges where it stands, and a new one is appended only while there are fewer than
// four. The first snapshot gives Opus, Sonnet and Haiku, "Fable" takes the last place, and "Sixth"
// is dropped while Sonnet in the same snapshot still rises from 20 to 60.
TEST(UsageBook, ModelScopedWindowsKeepFourLabelsInFirstSeenOrder) {
    // One shared reset makes equal labels the same window, so the higher percent wins.
    auto scoped = [](const char* label, int percent) {
        return ScopedUsageWindow(QString::fromUtf8(label), UsageWindow(percent, at("18:00:00")));
    };
    UsageBook book;
    book.record(UsageSnapshot(std::nullopt, std::nullopt,
                              {scoped("Opus", 10), scoped("Sonnet", 20), scoped("Opus", 30), scoped("Haiku", 5)}),
                std::nullopt, kNoon);
    book.record(UsageSnapshot(std::nullopt, std::nullopt, {scoped("Fable", 1)}), std::nullopt, kNoon);
    book.record(UsageSnapshot(std::nullopt, std::nullopt, {scoped("Sixth", 1), scoped("Sonnet", 60)}), std::nullopt,
                kNoon.addSecs(1));

    const struct Case {
        const char* name;
        size_t index;
        const char* label;
        int percent;
    } cases[] = {
        {"two reports of one label merged into its first place", 0, "Opus", 30},
        {"a label merges while the list is full", 1, "Sonnet", 60},
        {"third label", 2, "Haiku", 5},
        {"fourth label", 3, "Fable", 1},
    };
    const AccountUsage& main = *book.find(std::nullopt);
    ASSERT_EQ(main.modelScoped.size(), 4u) << "a fifth label is ignored";
    for (const Case& c : cases) {
        EXPECT_EQ(main.modelScoped[c.index].label, QString::fromUtf8(c.label)) << c.name;
        EXPECT_EQ(main.modelScoped[c.index].window.percent, c.percent) << c.name;
    }
    EXPECT_EQ(main.updatedAt, kNoon.addSecs(1));
}

// A reset more than 31 days after the record's time is dropped while the percent stays. Kept, it
// would win each later merge, because the later reset is preferred there.
TEST(UsageBook, AResetTimeFarAheadDoesNotPinItsWindow) {
    // A millisecond count read as seconds: some 31 000 years ahead.
    const QDateTime misread = kNoon.addSecs(1'000'000'000'000LL);
    const struct Case {
        const char* name;
        QDateTime reset;
        bool believed;
    } cases[] = {
        {"10^12 s ahead", misread, false},
        {"exactly 31 days ahead", kNoon.addDays(31), true},
        {"a second past 31 days", kNoon.addDays(31).addSecs(1), false},
        {"in the past", kNoon.addDays(-2), true},
    };
    for (const Case& c : cases) {
        // A new book for each case, or the windows of earlier cases would merge into this one.
        UsageBook book;
        book.record(UsageSnapshot(window(100, c.reset), std::nullopt,
                                  {ScopedUsageWindow(QStringLiteral("Opus"), UsageWindow(100, c.reset))}),
                    std::nullopt, kNoon);
        const AccountUsage& main = *book.find(std::nullopt);
        EXPECT_EQ(main.fiveHour->resetsAt.has_value(), c.believed) << c.name;
        EXPECT_EQ(main.modelScoped[0].window.resetsAt.has_value(), c.believed) << c.name;
        EXPECT_EQ(main.fiveHour->percent, 100) << c.name;
    }

    // The next good report replaces the window, though its percent is lower.
    UsageBook book;
    book.record(fiveHour(100, misread), std::nullopt, kNoon);
    // The misread window was stored without a reset, so this report, which has one, replaces it:
    // 100 % becomes 12 %.
    book.record(fiveHour(12, at("16:00:00")), std::nullopt, kNoon.addSecs(30));
    EXPECT_EQ(text(book.find(std::nullopt)->fiveHour), text(window(12, at("16:00:00"))));
    // And a misread report later can't displace a good window.
    book.record(fiveHour(100, misread), std::nullopt, kNoon.addSecs(60));
    // Here the misread report is the side without a reset, so merge keeps the stored 12 %.
    EXPECT_EQ(text(book.find(std::nullopt)->fiveHour), text(window(12, at("16:00:00"))));
}
