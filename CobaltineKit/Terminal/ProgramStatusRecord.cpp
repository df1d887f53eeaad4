/*
 * Turns one status payload into a change of the record list. The parts fill a fresh record first;
 * its id is then looked up in the list, and the state decides between removing, replacing and
 * appending. The result is true just when the list changed, so an identical repeat gives false.
 */
#include "CobaltineKit/Terminal/ProgramStatusRecord.h"

namespace cobaltine {

namespace {

constexpr qsizetype kMaxIdBytes = 128;

bool isKnownState(const QString& state) {
    return state == u"idle" || state == u"working" || state == u"done" || state == u"blocked" || state == u"error";
}

bool isKnownKind(const QString& kind) { return kind == u"permission" || kind == u"question" || kind == u"auth"; }

}  // namespace

bool ProgramStatusRecords::apply(const QByteArray& payload) {
    ProgramStatusRecord record;
    bool hasState = false;
    for (const QByteArray& part : payload.split(':')) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = part.left(eq);
        // The part is cut at its first "=", so base64 padding survives: "msg=aGk=" gives the value
        // "aGk=", which decodes to "hi".
        const QByteArray value = part.mid(eq + 1);
        if (key == "state") {
            record.state = QString::fromUtf8(value);
            hasState = true;
        } else if (key == "kind") {
            const QString kind = QString::fromUtf8(value);
            record.kind = isKnownKind(kind) ? std::optional<QString>(kind) : std::nullopt;
        } else if (key == "msg") {
            const auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
            record.message = decoded ? std::optional<QString>(QString::fromUtf8(*decoded)) : std::nullopt;
        } else if (key == "app") {
            record.app = QString::fromUtf8(value);
        } else if (key == "id") {
            // An overlong id rejects the whole payload, even one that would remove a record.
            if (value.size() > kMaxIdBytes) return false;
            record.id = QString::fromUtf8(value);
        }
    }

    const auto existing = std::find_if(m_records.begin(), m_records.end(),
                                       [&](const ProgramStatusRecord& r) { return r.id == record.id; });
    if (!hasState || record.state == u"clear" || record.state == u"cleared") {
        if (existing == m_records.end()) return false;
        m_records.erase(existing);
        return true;
    }
    if (!isKnownState(record.state)) return false;
    // A replacement keeps its place in the list but inherits nothing: a kind or message absent
    // from this payload becomes empty.
    if (existing != m_records.end()) {
        if (*existing == record) return false;
        *existing = record;
        return true;
    }
    // Checked after the update path, so known ids can still change when the list is full.
    if (m_records.size() >= maxRecords) return false;
    m_records.append(record);
    return true;
}

}  // namespace cobaltine
