/*
 * Turns each account's usage numbers into the short text of a pill segment and the rows of its
 * details. `segments` and `details` both start from `shownAccounts`, look each account up in the
 * book and hand its windows to the same small helpers, so both views agree on what is live and
 * what has reset. `hasReset` is the one test of a window against time: percents, levels, blocking
 * windows and texts all rest on it. The clock, zone and locale come in as arguments, so one
 * refresh should pass the same moment throughout.
 */
#include "CobaltineKit/Accounts/UsagePresenter.h"

#include "CobaltineKit/Records/StoreCoder.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace cobaltine {

QString UsageSegment::textKey() const { return account ? formatUuid(*account) : QStringLiteral("main"); }

namespace UsagePresenter {

namespace {

const QString kDash = QStringLiteral("—");

QString percentText(int percent) { return QString::number(percent) + QLatin1Char('%'); }

// The locale's short time, hours and minutes only (some locales' short form carries seconds).
QString hourMinuteFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Takes the separator along with the seconds: "HH:mm:ss" becomes "HH:mm" and "h:mm:ss AP"
    // becomes "h:mm AP". Letters and quotes are excluded from that one extra character, so a
    // neighbouring field or quoted word is not eaten.
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z']?s+"));
    format.remove(seconds);
    return format;
}

// The locale's own day and month, without year or weekday: the day and month fields of its long date format with
// what stands between them, and a word that ends the month's day there ("M月d日"); "d MMM" when it has none.
QString dayMonthFormat(const QLocale& locale) {
    struct Piece {
        QString text;
        QChar field;  // the pattern letter; null for literal text
    };
    // The format is cut into fields and literals, then the stretch from the first to the last kept
    // field is joined again. "dddd, d MMMM yyyy" keeps "d", " " and "MMMM" and gives "d MMM";
    // "dddd, MMMM d, yyyy" gives "MMM d".
    const QString format = locale.dateFormat(QLocale::LongFormat);
    QList<Piece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == u'\'') {
            while (end < format.size() && format.at(end) != u'\'') ++end;
            // Quoted text keeps its quotes, because the result is used as a format again: "d 'de'
            // MMMM 'de' yyyy" must give "d 'de' MMM". A quote that is never closed runs to the end
            // of the format, which is why the length is capped.
            pieces.append({format.mid(i, std::min(end + 1, format.size()) - i), QChar()});
            i = end + 1;
            continue;
        }
        // Only ASCII letters are pattern letters. A run of the same one is a single field, and its
        // length carries meaning, as in "d" against "dddd".
        if (c.isLetter() && c.unicode() < 0x80) {
            while (end < format.size() && format.at(end) == c) ++end;
            pieces.append({format.mid(i, end - i), c});
        } else {
            while (end < format.size() && format.at(end) != u'\'' &&
                   !(format.at(end).isLetter() && format.at(end).unicode() < 0x80))
                ++end;
            pieces.append({format.mid(i, end - i), QChar()});
        }
        i = end;
    }
    const auto kept = [](const Piece& piece) {
        // One or two "d" are the day of the month; three or four are a weekday name and must not
        // count as the day.
        return (piece.field == u'd' && piece.text.size() <= 2) || piece.field == u'M';
    };
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!kept(pieces[i])) continue;
        if (first < 0) first = i;
        last = i;
    }
    // No kept field, or just one, means the day or the month is missing.
    if (first < 0 || first == last) return QStringLiteral("d MMM");
    QString result;
    for (qsizetype i = first; i <= last; ++i) {
        if (pieces[i].field.isNull() || kept(pieces[i]))
            result += pieces[i].field == u'M' && pieces[i].text.size() > 3 ? QStringLiteral("MMM") : pieces[i].text;
        else
            return QStringLiteral("d MMM");  // a year or weekday between day and month
    }
    const QString after = last + 1 < pieces.size() && pieces[last + 1].field.isNull()
                              ? pieces[last + 1].text.trimmed()
                              : QString();
    // Only the literal right after the last field is looked at. In "yyyy年M月d日dddd" it is "日",
    // which is added to "M月d"; in "MMMM d, yyyy" it trims to a comma and is dropped.
    if (!after.isEmpty() && std::all_of(after.cbegin(), after.cend(),
                                        [](QChar c) { return c.isLetter() && c.unicode() >= 0x80; }))
        result += after;
    return result.trimmed();
}

std::vector<LabelledWindow> labelled(const AccountUsage& usage) {
    // The order settles ties in `blockingWindow`, where the earlier of two equal reset times wins.
    // Missing windows stay in the list as empty ones, and the readers skip them.
    std::vector<LabelledWindow> windows{{QStringLiteral("5h"), usage.fiveHour}, {QStringLiteral("wk"), usage.sevenDay}};
    for (const ScopedUsageWindow& scoped : usage.modelScoped) windows.push_back({scoped.label, scoped.window});
    return windows;
}

UsageSegment segment(const std::optional<QUuid>& account, const QString& name, const AccountUsage* usage,
                     const Moment& moment) {
    if (!usage || !usage->hasAnyWindow()) return {account, name + QStringLiteral(" —"), UsageLevel::normal};
    const std::vector<LabelledWindow> windows = labelled(*usage);
    std::vector<std::optional<int>> percents;
    percents.reserve(windows.size());
    for (const LabelledWindow& window : windows) percents.push_back(livePercent(window.window, moment.now));
    // Model windows count towards the level although the ordinary text names only two windows.
    // With 10% and 7% there and a model window at 85%, the segment is a warning.
    const UsageLevel found = level(percents);
    if (found == UsageLevel::critical) {
        // A critical level means that some live window has reached the threshold `blockingWindow`
        // uses too. It therefore finds none only when such a window lacks a reset time, and then
        // the ordinary text below is shown with the critical level.
        if (const std::optional<BlockingWindow> blocking = blockingWindow(windows, moment.now))
            return {account,
                    name + QLatin1Char(' ') + percentText(blocking->window.percent) + QLatin1Char(' ') +
                        blocking->label + QStringLiteral(" → ") + resetText(blocking->resetsAt, moment),
                    UsageLevel::critical};
    }
    return {account,
            name + QLatin1Char(' ') + windowText(usage->fiveHour, moment.now) + QStringLiteral(" 5h · ") +
                windowText(usage->sevenDay, moment.now) + QStringLiteral(" wk"),
            found};
}

UsageDetailRow row(const QString& title, const std::optional<UsageWindow>& window, const Moment& moment) {
    UsageDetailRow row{title, windowText(window, moment.now), livePercent(window, moment.now), std::nullopt};
    // Once the reset time has passed, the value already reads "reset" and the percent is empty, so
    // no reset text is added.
    if (window && window->resetsAt && !hasReset(*window, moment.now))
        row.reset = QStringLiteral("resets ") + resetText(*window->resetsAt, moment) + QStringLiteral(" · ") +
                    untilText(*window->resetsAt, moment.now);
    return row;
}

QString scopedTitle(const QString& label, const QLocale& locale) {
    // Keeps a label that already speaks of a week from saying it twice: "Large" becomes "Large
    // week", while "Large Week" stays as it is.
    if (locale.toLower(label).contains(locale.toLower(QStringLiteral("week")))) return label;
    return label + QStringLiteral(" week");
}

}  // namespace

UsageLevel level(const std::vector<std::optional<int>>& percents) {
    std::optional<int> largest;
    for (const std::optional<int>& percent : percents)
        if (percent && (!largest || *percent > *largest)) largest = percent;
    if (!largest || *largest < warningPercent) return UsageLevel::normal;
    return *largest > criticalPercent - 1 ? UsageLevel::critical : UsageLevel::warning;
}

AccountIds shownAccounts(const UsageBook& book, const AccountIds& known) {
    AccountIds shown;
    if (book.order.empty()) return shown;
    // The book only decides whether anything is shown, not which accounts. Two empty identities
    // compare equal, so Main is not repeated either.
    for (const std::optional<QUuid>& account : known)
        if (std::find(shown.begin(), shown.end(), account) == shown.end()) shown.push_back(account);
    return shown;
}

QList<UsageSegment> segments(const UsageBook& book, const AccountIds& known, const NameFunction& name,
                             const Moment& moment) {
    QList<UsageSegment> list;
    for (const std::optional<QUuid>& account : shownAccounts(book, known))
        list.append(segment(account, name(account), book.find(account), moment));
    return list;
}

QList<UsageAccountDetail> details(const UsageBook& book, const AccountIds& known, const NameFunction& name,
                                  const Moment& moment) {
    QList<UsageAccountDetail> list;
    static const AccountUsage empty;
    for (const std::optional<QUuid>& account : shownAccounts(book, known)) {
        const AccountUsage* found = book.find(account);
        // An account without an entry goes through the same code as the others, so its block still
        // has the session and week rows.
        const AccountUsage& usage = found ? *found : empty;
        UsageAccountDetail detail{account, name(account), {}, updatedText(usage.updatedAt, moment.now)};
        detail.rows.append(row(QStringLiteral("Current session"), usage.fiveHour, moment));
        detail.rows.append(row(QStringLiteral("Current week"), usage.sevenDay, moment));
        for (const ScopedUsageWindow& scoped : usage.modelScoped)
            detail.rows.append(row(scopedTitle(scoped.label, moment.locale), scoped.window, moment));
        list.append(std::move(detail));
    }
    return list;
}

std::optional<BlockingWindow> blockingWindow(const std::vector<LabelledWindow>& windows, const QDateTime& now) {
    std::optional<BlockingWindow> kept;
    for (const LabelledWindow& labelledWindow : windows) {
        const std::optional<UsageWindow>& window = labelledWindow.window;
        if (!window || hasReset(*window, now) || window->percent < criticalPercent) continue;
        // Gives up even when another window was already kept: with one end unknown, no time can be
        // named for the whole account.
        if (!window->resetsAt) return std::nullopt;
        // The latest reset wins, because the account is blocked until the last critical window
        // resets. With 96% until 14:05 and 99% until Tuesday, Tuesday is kept.
        if (!kept || *window->resetsAt > kept->resetsAt)
            kept = BlockingWindow{labelledWindow.label, *window, *window->resetsAt};
    }
    return kept;
}

// A window without a reset time never counts as reset; one whose time is exactly `now` does.
bool hasReset(const UsageWindow& window, const QDateTime& now) { return window.resetsAt && *window.resetsAt <= now; }

std::optional<int> livePercent(const std::optional<UsageWindow>& window, const QDateTime& now) {
    if (!window || hasReset(*window, now)) return std::nullopt;
    return window->percent;
}

QString windowText(const std::optional<UsageWindow>& window, const QDateTime& now) {
    if (!window) return kDash;
    if (hasReset(*window, now)) return QStringLiteral("reset");
    return percentText(window->percent);
}

QString resetText(const QDateTime& date, const Moment& moment) {
    const QDateTime at = date.toTimeZone(moment.zone);
    const QString time = moment.locale.toString(at.time(), hourMinuteFormat(moment.locale));
    // Counts calendar days in the reader's zone, not spans of 24 hours. At 23:50 a reset at 00:10
    // is one day away and gets its weekday.
    const qint64 days = moment.now.toTimeZone(moment.zone).date().daysTo(at.date());
    if (days == 0) return time;
    // Stops at six days, since the seventh has the same weekday name as today.
    if (days < 7) return moment.locale.dayName(at.date().dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
    return moment.locale.toString(at.date(), dayMonthFormat(moment.locale)) + QLatin1Char(' ') + time;
}

QString untilText(const QDateTime& date, const QDateTime& now) {
    // Rounds up, so the text doesn't promise a reset too early: 61 seconds give 2 minutes, and 59
    // and a half minutes give 60, shown as "in 1h".
    const qint64 minutes = qint64(std::ceil(double(now.msecsTo(date)) / 60000.0));
    if (minutes < 1) return QStringLiteral("in 1 min");
    if (minutes < 60) return QStringLiteral("in %1 min").arg(minutes);
    if (minutes < 1440) {
        const qint64 hours = minutes / 60, rest = minutes % 60;
        return rest == 0 ? QStringLiteral("in %1h").arg(hours) : QStringLiteral("in %1h %2m").arg(hours).arg(rest);
    }
    // Minutes are dropped from a day on: 1625 minutes are 1 day and 27 % 24 = 3 hours, "in 1d 3h".
    const qint64 days = minutes / 1440, hours = minutes / 60 % 24;
    return hours == 0 ? QStringLiteral("in %1d").arg(days) : QStringLiteral("in %1d %2h").arg(days).arg(hours);
}

QString updatedText(const std::optional<QDateTime>& updatedAt, const QDateTime& now) {
    if (!updatedAt) return QStringLiteral("no numbers yet");
    // Whole units are cut off, not rounded: 3599 seconds read as 59 min and 7199 as 1 h. A time
    // after `now` gives a negative number and reads as "just now". Hours are the largest unit, so
    // two days are 48 h.
    const qint64 seconds = updatedAt->msecsTo(now) / 1000;
    if (seconds < 60) return QStringLiteral("updated just now");
    if (seconds < 3600) return QStringLiteral("updated %1 min ago").arg(seconds / 60);
    return QStringLiteral("updated %1 h ago").arg(seconds / 3600);
}

}  // namespace UsagePresenter

}  // namespace cobaltine
