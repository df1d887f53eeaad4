/*
 * Checks the texts and levels built from a usage book: one short segment for each account, the
 * rows of the detail view, and the formatters for reset times, time left and age that they draw
 * on. The current time, zone and locale are passed in together, so the expected strings are the
 * same on any machine. Books are filled through their fields instead of record, so no merging or
 * stamping takes part.
 */
#include "CobaltineKit/Accounts/UsagePresenter.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

using namespace cobaltine;
namespace P = UsagePresenter;

namespace {

// Wednesday 4 March 2026, 10:00 in a zone one hour east of UTC.
const QTimeZone kZone(3600);
// Has to stay below kZone, because constants in one file are built from top to bottom.
const QDateTime kPresenterNow = QDateTime(QDate(2026, 3, 4), QTime(10, 0), kZone);
// The British locale gives 24-hour times and puts the day before the month, as in "14 Mar 08:30".
const P::Moment kMoment{kPresenterNow, kZone, QLocale(QLocale::English, QLocale::UnitedKingdom)};

const QUuid kA = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid kB = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));

// Days count from Wednesday 4 March, so local(3, 14, 5) is Saturday 7 March at 14:05 in kZone.
QDateTime local(int dayOffset, int hour, int minute) {
    return QDateTime(kPresenterNow.date().addDays(dayOffset), QTime(hour, minute), kZone);
}

// An id other than kA reads as "B", so tables that compare names should keep to Main, kA and kB.
QString name(const std::optional<QUuid>& account) {
    if (!account) return QStringLiteral("Main");
    return *account == kA ? QStringLiteral("A") : QStringLiteral("B");
}

// Fills both the map and the order list, which have to name the same accounts.
UsageBook mainBook(AccountUsage usage) {
    UsageBook book;
    book.accounts[std::nullopt] = std::move(usage);
    book.order.push_back(std::nullopt);
    return book;
}

AccountUsage usage(std::optional<UsageWindow> fiveHour, std::optional<UsageWindow> sevenDay,
                   std::vector<ScopedUsageWindow> scoped = {}) {
    // The last field is the update time, left empty here; a test that needs an age sets it
    // afterwards.
    return {std::move(fiveHour), std::move(sevenDay), std::move(scoped), std::nullopt};
}

// Turns a level into a word, so that a failed comparison prints "warning" and not a number. With
// no default case, the compiler can warn when a level is added.
const char* levelName(UsageLevel level) {
    switch (level) {
    case UsageLevel::normal: return "normal";
    case UsageLevel::warning: return "warning";
    case UsageLevel::critical: return "critical";
    }
    return "?";
}

}  // namespace

// Both limits are inclusive: 79 is normal, 80 and 94 are warnings, 95 is critical. Missing
// percents are skipped, and with none left the level is normal.
TEST(UsagePresenter, LevelFollowsTheLargestPercent) {
    const struct Case {
        const char* name;
        std::vector<std::optional<int>> percents;
        UsageLevel level;
    } cases[] = {
        {"[nil, 79]", {std::nullopt, 79}, UsageLevel::normal},
        {"[80]", {80}, UsageLevel::warning},
        {"[94]", {94}, UsageLevel::warning},
        {"[95]", {95}, UsageLevel::critical},
        {"[]", {}, UsageLevel::normal},
        {"[nil]", {std::nullopt}, UsageLevel::normal},
        {"[100, 3]", {100, 3}, UsageLevel::critical},
    };
    for (const Case& c : cases) EXPECT_STREQ(levelName(P::level(c.percents)), levelName(c.level)) << c.name;
}

// Usually the text shows the five-hour and weekly percents. The windows at 95 to 97 % with a reset
// still ahead take over the text and show when they end; with two of them, the one that resets
// last is named, so 97 % until Saturday beats 96 % until 14:05. At 10:00 a window that reset at
// 09:00 reads "reset" and its 100 % no longer counts, which leaves 81 % and a warning. A 99 %
// window without a reset can't take over, yet it still makes the level critical.
TEST(UsagePresenter, SegmentsReadOneShortTextPerKnownAccount) {
    const struct Case {
        const char* name;
        AccountUsage usage;
        const char* text;
        UsageLevel level;
    } cases[] = {
        {"five-hour and seven-day", usage(UsageWindow(42, local(0, 14, 5)), UsageWindow(7, std::nullopt)),
         "Main 42% 5h · 7% wk", UsageLevel::normal},
        {"a five-hour window past its reset", usage(UsageWindow(100, local(0, 9, 0)), UsageWindow(81, local(3, 0, 0))),
         "Main reset 5h · 81% wk", UsageLevel::warning},
        {"only model-scoped windows", usage(std::nullopt, std::nullopt, {{"Opus", UsageWindow(50, std::nullopt)}}),
         "Main — 5h · — wk", UsageLevel::normal},
        {"a critical five-hour window", usage(UsageWindow(97, local(0, 14, 5)), std::nullopt), "Main 97% 5h → 14:05",
         UsageLevel::critical},
        {"the blocking window resets last", usage(UsageWindow(96, local(0, 14, 5)), UsageWindow(97, local(3, 14, 5))),
         "Main 97% wk → Sat 14:05", UsageLevel::critical},
        {"a blocking model-scoped window",
         usage(UsageWindow(10, local(0, 14, 5)), std::nullopt, {{"Opus 4", UsageWindow(95, local(10, 8, 30))}}),
         "Main 95% Opus 4 → 14 Mar 08:30", UsageLevel::critical},
        {"99 % without a reset blocks nothing", usage(UsageWindow(99, std::nullopt), UsageWindow(96, local(2, 9, 0))),
         "Main 99% 5h · 96% wk", UsageLevel::critical},
        {"no windows", usage(std::nullopt, std::nullopt), "Main —", UsageLevel::normal},
    };
    for (const Case& c : cases) {
        const QList<UsageSegment> segments = P::segments(mainBook(c.usage), {std::nullopt}, name, kMoment);
        ASSERT_EQ(segments.size(), 1) << c.name;
        EXPECT_EQ(segments[0].text.toStdString(), c.text) << c.name;
        EXPECT_STREQ(levelName(segments[0].level), levelName(c.level)) << c.name;
        // The main account has no id, so its key is a plain word.
        EXPECT_EQ(segments[0].textKey(), "main") << c.name;
    }
}

// The book only decides whether accounts are shown at all; which ones, and in what order, comes
// from the known list. One entry is enough to show kA and kB, which have no usage yet.
TEST(UsagePresenter, ShownAccountsAreTheKnownOnesOnceTheBookHoldsAny) {
    UsageBook book = mainBook(usage(UsageWindow(42, std::nullopt), std::nullopt));
    book.accounts[QUuid::createUuid()] = AccountUsage();  // an account removed since
    // An empty optional sorts before any id, so the last key of the map is the id just added.
    book.order.push_back(book.accounts.rbegin()->first);
    const struct Case {
        const char* name;
        UsageBook book;
        P::AccountIds known, shown;
    } cases[] = {
        {"an empty book shows none", UsageBook(), {std::nullopt, kA, kB}, {}},
        {"known accounts without usage are shown", book, {std::nullopt, kA, kB}, {std::nullopt, kA, kB}},
        {"a repeat is dropped", book, {std::nullopt, kB, std::nullopt, kB}, {std::nullopt, kB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(P::shownAccounts(c.book, c.known), c.shown) << c.name;
        // Segments and details have to apply the same choice of accounts, or the two displays
        // would disagree.
        EXPECT_EQ(size_t(P::segments(c.book, c.known, name, kMoment).size()), c.shown.size()) << c.name;
        EXPECT_EQ(size_t(P::details(c.book, c.known, name, kMoment).size()), c.shown.size()) << c.name;
    }
    const QList<UsageSegment> segments = P::segments(book, {std::nullopt, kA, kB}, name, kMoment);
    EXPECT_EQ(segments[1], (UsageSegment{kA, "A —", UsageLevel::normal}));
    EXPECT_EQ(segments[2], (UsageSegment{kB, "B —", UsageLevel::normal}));
    // The key is the id in upper case without braces, although kA was written in lower case.
    EXPECT_EQ(segments[1].textKey(), "AAAAAAAA-0000-4000-8000-000000000001");
}

// "Opus" gains the word "week", while labels that already contain it in any letter case stay as
// they are. The weekly window reset at 09:00, an hour before now, so its row loses percent, meter
// and reset line. Thursday 11:00 is 25 hours away, which reads "in 1d 1h".
TEST(UsagePresenter, DetailsGiveRowsWithValuesMetersAndResetLines) {
    AccountUsage filled = usage(UsageWindow(42, local(0, 14, 5)), UsageWindow(100, local(0, 9, 0)),
                                {{"Opus", UsageWindow(88, local(1, 11, 0))},
                                 {"Weekly Sonnet", UsageWindow(3, std::nullopt)},
                                 {"sonnet WEEK", UsageWindow(4, std::nullopt)}});
    // One second short of two minutes, to show that ages round down to "1 min ago".
    filled.updatedAt = kPresenterNow.addSecs(-119);
    const QList<UsageAccountDetail> details = P::details(mainBook(filled), {std::nullopt, kA}, name, kMoment);
    ASSERT_EQ(details.size(), 2);
    const QList<UsageDetailRow> expected{
        {"Current session", "42%", 42, "resets 14:05 · in 4h 5m"},
        {"Current week", "reset", std::nullopt, std::nullopt},
        {"Opus week", "88%", 88, "resets Thu 11:00 · in 1d 1h"},
        {"Weekly Sonnet", "3%", 3, std::nullopt},
        {"sonnet WEEK", "4%", 4, std::nullopt},
    };
    EXPECT_EQ(details[0].name, "Main");
    EXPECT_EQ(details[0].updated, "updated 1 min ago");
    // Stops the test on a wrong row count, since the loop indexes both lists.
    ASSERT_EQ(details[0].rows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Titles are compared first, so a misplaced row is recognised before its values are.
        EXPECT_EQ(details[0].rows[i].title, expected[i].title) << expected[i].title.toStdString();
        EXPECT_EQ(details[0].rows[i], expected[i]) << expected[i].title.toStdString();
    }
    const UsageAccountDetail empty{
        kA,
        "A",
        {{"Current session", "—", std::nullopt, std::nullopt}, {"Current week", "—", std::nullopt, std::nullopt}},
        "no numbers yet"};
    EXPECT_EQ(details[1], empty) << "the first two rows are always there";
}

// The same day shows only the time, up to six days ahead adds the weekday, and from the seventh
// day the date is used, because 11 March is a Wednesday like today. Days are compared in the given
// zone: 23:30 UTC on the 4th is already 00:30 on the 5th there, so it reads "Thu".
TEST(UsagePresenter, ResetTextsFollowTheDayTheZoneAndTheLocale) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const struct Case {
        const char* name;
        QDateTime date;
        QLocale locale;
        const char* text;
    } cases[] = {
        {"today", local(0, 14, 5), kMoment.locale, "14:05"},
        {"today in a 12-hour locale", local(0, 14, 5), us, "2:05 PM"},
        {"the C locale leaves out seconds", local(3, 14, 5), QLocale::c(), "Sat 14:05"},
        {"tomorrow", local(1, 0, 30), kMoment.locale, "Thu 00:30"},
        {"in six days", local(6, 14, 5), kMoment.locale, "Tue 14:05"},
        {"in seven days", local(7, 14, 5), kMoment.locale, "11 Mar 14:05"},
        {"in seven days, month first in the US", local(7, 14, 5), us, "Mar 11 2:05 PM"},
        {"in seven days in Japan", local(7, 14, 5), QLocale(QLocale::Japanese, QLocale::Japan), "3月11日 14:05"},
        {"in seven days in Germany", local(7, 14, 5), QLocale(QLocale::German, QLocale::Germany), "11. März 14:05"},
        {"yesterday", local(-1, 14, 5), kMoment.locale, "Tue 14:05"},
        {"23:30 UTC is past midnight here", QDateTime(QDate(2026, 3, 4), QTime(23, 30), Qt::UTC), kMoment.locale,
         "Thu 00:30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::resetText(c.date, {kPresenterNow, kZone, c.locale}).toStdString(), c.text) << c.name;
}

// Time left rounds up to whole minutes and never falls below one, so 61 s gives 2 min and a past
// time gives 1 min. Longer spans use two units and drop a zero second one: 27 hours is "1d 3h", 48
// hours is "2d". Ages round down instead, so 2 h 59 min is "2 h ago".
TEST(UsagePresenter, TimeLeftAndAgeTexts) {
    const struct Until {
        const char* name;
        qint64 seconds;
        const char* text;
    } untils[] = {
        {"30 s", 30, "in 1 min"},           {"past", -600, "in 1 min"},      {"exactly one minute", 60, "in 1 min"},
        {"61 s rounds up", 61, "in 2 min"}, {"61 min", 61 * 60, "in 1h 1m"}, {"120 min", 120 * 60, "in 2h"},
        {"1 d 3 h", 27 * 3600, "in 1d 3h"}, {"2 d", 48 * 3600, "in 2d"},     {"59 min", 59 * 60, "in 59 min"},
    };
    for (const Until& c : untils)
        EXPECT_EQ(P::untilText(kPresenterNow.addSecs(c.seconds), kPresenterNow).toStdString(), c.text) << c.name;

    const struct Age {
        const char* name;
        std::optional<qint64> secondsAgo;
        const char* text;
    } ages[] = {
        {"never", std::nullopt, "no numbers yet"},
        {"59 s", 59, "updated just now"},
        {"in the future", -300, "updated just now"},
        {"119 s", 119, "updated 1 min ago"},
        {"2 h 59 min", 2 * 3600 + 59 * 60, "updated 2 h ago"},
    };
    for (const Age& c : ages) {
        // A negative age puts the stamp after now: -300 means five minutes ahead, which still
        // reads "updated just now".
        const std::optional<QDateTime> at =
            c.secondsAgo ? std::optional<QDateTime>(kPresenterNow.addSecs(-*c.secondsAgo)) : std::nullopt;
        EXPECT_EQ(P::updatedText(at, kPresenterNow).toStdString(), c.text) << c.name;
    }
}
