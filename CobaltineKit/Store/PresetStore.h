#pragma once

#include "CobaltineKit/Records/PresetRecord.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QUuid>

#include <optional>

namespace cobaltine {

// Why saving or deleting a preset failed. Nothing was written.
struct PresetStoreError {
    enum class Kind {
        unreadable,    // "presets.json" exists but cannot be read; it is left as it is
        createFolder,  // the data folder cannot be created
        moveAside,     // a damaged "presets.json" cannot be set aside
        encode,        // a preset cannot be coded as JSON
        write,         // the new file cannot be written
    };

    Kind kind;
    QString path;    // the file or folder concerned
    QString reason;  // the system's or the coder's own words

    QString localizedDescription() const;

    bool operator==(const PresetStoreError&) const = default;
};

// What "presets.json" holds.
struct PresetFile {
    QList<PresetRecord> presets;       // the user's, most recently saved first; built-in ones are dropped
    QList<JSONValue> unreadable;       // elements that are not presets, kept raw and written back after them
    bool damaged = false;              // the file exists but is not a JSON array: set aside before the next write
    std::optional<QString> readError;  // the file exists but cannot be read at all
};

// The user's board presets, shared by all projects, in "presets.json" of the data folder. Keeps
// nothing in memory: every call reads the file afresh. One object never interleaves a read and a
// write; objects are cheap, so callers make one when they need it.
class PresetStore {
public:
    explicit PresetStore(const QString& root);

    QString filePath() const { return m_file; }

    // The built-in presets, then the user's. Never fails: an unreadable file lists no user presets.
    QList<PresetRecord> all() const;

    // Inserts the preset first, or replaces the one with its identity. Stored as given, unchecked.
    std::optional<PresetStoreError> save(const PresetRecord& preset);
    // Removes the user preset with that identity; the file is rewritten even when there is none.
    std::optional<PresetStoreError> remove(const QUuid& id);

    // Only "file not found" counts as no file; any other read error is reported in `readError`.
    PresetFile readFile() const;

private:
    std::optional<PresetStoreError> write(const QList<PresetRecord>& presets, const QList<JSONValue>& unreadable,
                                          bool damaged) const;
    std::optional<PresetStoreError> moveAside() const;

    const QString m_file;
    mutable QMutex m_lock;
};

}  // namespace cobaltine
