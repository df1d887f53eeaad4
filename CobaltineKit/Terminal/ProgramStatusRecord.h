#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace cobaltine {

// One program-status entry that a program in a console reports with OSC 7501; an empty `id` is
// the root entry.
struct ProgramStatusRecord {
    QString id;
    QString state;                // "idle", "working", "done", "blocked" or "error"
    std::optional<QString> kind;  // "permission", "question" or "auth"
    std::optional<QString> message;
    QString app;

    bool operator==(const ProgramStatusRecord&) const = default;
};

// The records in the order they were first reported.
class ProgramStatusRecords {
public:
    static constexpr int maxRecords = 64;

    // Applies the payload of one OSC 7501 sequence (the text after "7501;"): parts "key=value"
    // joined by ":". A known state upserts the record with its id; an absent state, "clear" or
    // "cleared" removes it; any other state leaves the records alone. Returns whether the records changed.
    bool apply(const QByteArray& payload);

    const QList<ProgramStatusRecord>& records() const { return m_records; }

private:
    QList<ProgramStatusRecord> m_records;
};

}  // namespace cobaltine
