#pragma once

#include "CobaltineKit/Accounts/UsageBook.h"
#include "CobaltineKit/Accounts/UsageLevel.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace cobaltine {

// One account's part of the usage pill, e.g. "Main 42% 5h · 7% wk".
struct UsageSegment {
    std::optional<QUuid> account;  // none: Main
    QString text;
    UsageLevel level = UsageLevel::normal;

    // "main" for Main, else the account's upper-case identity.
    QString textKey() const;
    bool operator==(const UsageSegment&) const = default;
};

// One line of the usage popover.
struct UsageDetailRow {
    QString title;
    QString value;                 // "—", "reset" or "42%"
    std::optional<int> percent;    // while the window exists and hasn't reset: the meter's percent
    std::optional<QString> reset;  // "resets 14:05 · in 2h" while a reset lies ahead

    bool operator==(const UsageDetailRow&) const = default;
};

// One account's block in the usage popover.
struct UsageAccountDetail {
    std::optional<QUuid> account;
    QString name;
    QList<UsageDetailRow> rows;
    QString updated;  // how old the numbers are

    bool operator==(const UsageAccountDetail&) const = default;
};

// Turns the usage book into what the pill and its popover show. Pure functions of their arguments: the caller
// passes the time, the time zone and the locale, so the same book reads differently as time passes. Called by
// the usage views on the main thread at every refresh; safe on any thread.
namespace UsagePresenter {

inline constexpr int warningPercent = 80;
inline constexpr int criticalPercent = 95;

using AccountIds = std::vector<std::optional<QUuid>>;
using NameFunction = std::function<QString(const std::optional<QUuid>&)>;

struct LabelledWindow {
    QString label;
    std::optional<UsageWindow> window;
};

struct BlockingWindow {
    QString label;
    UsageWindow window;
    QDateTime resetsAt;
};

// Where and when the texts are read.
struct Moment {
    QDateTime now;
    QTimeZone zone;
    QLocale locale;
};

// The largest percent given: 95 and above critical, 80 and above warning, else (or with none) normal.
UsageLevel level(const std::vector<std::optional<int>>& percents);

// The known identities in order, each once; none at all while the book is empty.
AccountIds shownAccounts(const UsageBook& book, const AccountIds& known);

QList<UsageSegment> segments(const UsageBook& book, const AccountIds& known, const NameFunction& name,
                             const Moment& moment);
QList<UsageAccountDetail> details(const UsageBook& book, const AccountIds& known, const NameFunction& name,
                                  const Moment& moment);

// The critical window that keeps the account blocked longest; none when one of them gives no reset time.
std::optional<BlockingWindow> blockingWindow(const std::vector<LabelledWindow>& windows, const QDateTime& now);

// A window's reset time lies at or before `now`.
bool hasReset(const UsageWindow& window, const QDateTime& now);
// The percent of a window that exists and hasn't reset.
std::optional<int> livePercent(const std::optional<UsageWindow>& window, const QDateTime& now);

// "—", "reset" or "42%".
QString windowText(const std::optional<UsageWindow>& window, const QDateTime& now);
// The short time on the same day, else the short weekday and time within a week, else "d MMM" and time.
QString resetText(const QDateTime& date, const Moment& moment);
// "in 5 min", "in 1h 1m", "in 2h", "in 1d 3h".
QString untilText(const QDateTime& date, const QDateTime& now);
// "no numbers yet", "updated just now", "updated 3 min ago", "updated 2 h ago".
QString updatedText(const std::optional<QDateTime>& updatedAt, const QDateTime& now);

}  // namespace UsagePresenter

}  // namespace cobaltine
