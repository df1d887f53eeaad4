/*
 * Turns the usage book into JSON records and back. Saving walks the book in its order, copies each
 * account into a record, encodes them all together and only then writes the file. Loading decodes
 * the same records, checks the version and repairs each entry before it enters the book. The
 * records are kept apart from the book's own types, so values from the file pass through the
 * repair step first.
 */
#include "CobaltineKit/Accounts/UsageBookFile.h"

#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/SetAside.h"
#include "CobaltineKit/Records/JSONCoding.h"
#include "CobaltineKit/Records/StoreCoder.h"

#include <QFile>

#include <algorithm>

namespace cobaltine {

namespace UsageBookFile {

namespace {

// Written into the file and compared for equality on load, so raising it makes load set aside
// files written with the old number.
constexpr qint64 kVersion = 1;

// The file's records, named like its keys. Only this file reads and writes them.
struct Window {
    // Wider than the int used in the book, so an outsized number from the file reaches fromFile
    // intact and is clamped there.
    qint64 percent = 0;
    std::optional<QDateTime> resetsAt;

    static JsonResult<Window> fromJson(const QJsonValue& value) {
        JsonObjectReader in(value);
        Window window;
        window.percent = in.required<qint64>(u"percent");
        window.resetsAt = in.optional<QDateTime>(u"resetsAt");
        return in.finish(std::move(window));
    }
    JsonResult<QJsonObject> toJson() const {
        JsonObjectWriter out;
        out.put(u"percent", percent);
        out.putIfPresent(u"resetsAt", resetsAt);
        return out.finish();
    }
};

struct Scoped {
    QString label;
    Window window;

    static JsonResult<Scoped> fromJson(const QJsonValue& value) {
        JsonObjectReader in(value);
        Scoped scoped;
        scoped.label = in.required<QString>(u"label");
        scoped.window = in.required<Window>(u"window");
        return in.finish(std::move(scoped));
    }
    JsonResult<QJsonObject> toJson() const {
        JsonObjectWriter out;
        out.put(u"label", label);
        out.put(u"window", window);
        return out.finish();
    }
};

struct Entry {
    std::optional<QUuid> account;  // none: Main
    std::optional<Window> fiveHour;
    std::optional<Window> sevenDay;
    QList<Scoped> modelScoped;
    std::optional<QDateTime> updatedAt;

    static JsonResult<Entry> fromJson(const QJsonValue& value) {
        JsonObjectReader in(value);
        Entry entry;
        entry.account = in.optional<QUuid>(u"account");
        entry.fiveHour = in.optional<Window>(u"fiveHour");
        entry.sevenDay = in.optional<Window>(u"sevenDay");
        // An absent list reads as an empty one, though toJson puts the list in even when it is
        // empty.
        entry.modelScoped = in.optional<QList<Scoped>>(u"modelScoped").value_or(QList<Scoped>());
        entry.updatedAt = in.optional<QDateTime>(u"updatedAt");
        return in.finish(std::move(entry));
    }
    JsonResult<QJsonObject> toJson() const {
        JsonObjectWriter out;
        out.putIfPresent(u"account", account);
        out.putIfPresent(u"fiveHour", fiveHour);
        out.putIfPresent(u"sevenDay", sevenDay);
        out.put(u"modelScoped", modelScoped);
        out.putIfPresent(u"updatedAt", updatedAt);
        return out.finish();
    }
};

struct File {
    qint64 v = kVersion;
    QList<Entry> accounts;

    static JsonResult<File> fromJson(const QJsonValue& value) {
        JsonObjectReader in(value);
        File file;
        file.v = in.required<qint64>(u"v");
        file.accounts = in.required<QList<Entry>>(u"accounts");
        return in.finish(std::move(file));
    }
    JsonResult<QJsonObject> toJson() const {
        JsonObjectWriter out;
        out.put(u"v", v);
        out.put(u"accounts", accounts);
        return out.finish();
    }
};

Window toFile(const UsageWindow& window) { return {window.percent, window.resetsAt}; }

// Answers none only when given none; the dereference in repaired depends on that.
std::optional<UsageWindow> fromFile(const std::optional<Window>& window, const QDateTime& now) {
    if (!window) return std::nullopt;
    // Clamped before the narrowing: 250 becomes 100 and -5 becomes 0. Narrowing first could turn
    // 4294967346 into a believable 50.
    const int percent = int(std::clamp<qint64>(window->percent, 0, 100));
    return UsageBook::withBelievableReset(UsageWindow(percent, window->resetsAt), now);
}

// Rebuilds one account's usage from its record, applying the label and count limits afresh because
// the file may have been changed by other hands.
AccountUsage repaired(const Entry& entry, const QDateTime& now) {
    AccountUsage usage;
    usage.fiveHour = fromFile(entry.fiveHour, now);
    usage.sevenDay = fromFile(entry.sevenDay, now);
    for (const Scoped& scoped : entry.modelScoped) {
        // Counts the windows kept so far, not the records read, so blank or repeated labels use up
        // no place.
        if (usage.modelScoped.size() >= size_t(UsageSnapshot::maxModelScoped)) break;
        const QString label = UsageSnapshot::cleanLabel(scoped.label);
        // Compares cleaned labels, so two that differ in the file but clean to the same text count
        // as a repeat and the first is kept.
        const bool taken = std::any_of(usage.modelScoped.begin(), usage.modelScoped.end(),
                                       [&](const ScopedUsageWindow& kept) { return kept.label == label; });
        if (label.isEmpty() || taken) continue;
        usage.modelScoped.emplace_back(label, *fromFile(scoped.window, now));
    }
    // Carried over rather than set to now, since loading is not a new report.
    usage.updatedAt = entry.updatedAt;
    return usage;
}


}  // namespace

UsageBook load(const QString& folder, const QDateTime& now) {
    const QString path = folder + QLatin1Char('/') + fileName;
    // Loaded before the book is ever saved: no write of the file can be running.
    DataFiles::removeLeftoverTemporaries(path);
    const DataFiles::ReadResult read = DataFiles::readRegularFile(path);
    // A file that could not be read is left where it is; only bytes that were read but don't fit
    // are moved away.
    if (!read.ok()) return {};
    auto file = storeDecoder().decode<File>(read.bytes);
    // The decode result is tested first, since the version can be looked at only when there is a
    // decoded file.
    if (!file || file->v != kVersion) {
        // Someone's bytes (perhaps a newer version's file): kept under a dated name rather than overwritten.
        SetAside::move(SetAside::Form::backup, path);
        return {};
    }
    UsageBook book;
    for (const Entry& entry : file->accounts) {
        // Skips a repeated account before either container is touched, so order lists it once, at
        // the place of its first entry.
        if (book.accounts.count(entry.account)) continue;
        book.accounts.emplace(entry.account, repaired(entry, now));
        book.order.push_back(entry.account);
    }
    return book;
}

// Answers none on success, otherwise the error of the first step that failed: making the folder,
// encoding or writing.
std::optional<StoreError> save(const UsageBook& book, const QString& folder) {
    File file;
    for (const UsageBook::AccountKey& account : book.order) {
        const AccountUsage* usage = book.find(account);
        // An account in order without usage is left out instead of failing the whole save.
        if (!usage) continue;
        Entry entry;
        entry.account = account;
        if (usage->fiveHour) entry.fiveHour = toFile(*usage->fiveHour);
        if (usage->sevenDay) entry.sevenDay = toFile(*usage->sevenDay);
        for (const ScopedUsageWindow& scoped : usage->modelScoped)
            entry.modelScoped.append({scoped.label, toFile(scoped.window)});
        entry.updatedAt = usage->updatedAt;
        file.accounts.append(std::move(entry));
    }
    if (auto error = StoreError::makeFolder(folder)) return error;
    const QString path = folder + QLatin1Char('/') + fileName;
    // Encoded in full before the file is touched, so a failure here leaves the previous file as it
    // was.
    auto bytes = storeEncoder().encode(file);
    if (!bytes) return StoreError::encoding(path, bytes.error());
    if (const auto error = DataFiles::writeAtomically(path, *bytes))
        return StoreError(StoreError::Kind::write, path, *error);
    return std::nullopt;
}

}  // namespace UsageBookFile

}  // namespace cobaltine
