#pragma once

#include "CobaltineKit/Records/CodingError.h"

#include <QString>

#include <optional>

namespace cobaltine {

// Why the data folder could not be changed: a file-system operation that failed on a path, or a
// record that could not be written as JSON.
class StoreError {
public:
    enum class Kind {
        createFolder,  // a folder (or one of its parents) could not be made
        write,         // a file could not be written or put in place
        remove,        // a file could not be removed
        move,          // a file or folder could not be renamed to `destination`
        encode,        // the record could not be written as JSON; `codingError` says why
    };

    // `reason` is the system's text for the failure (strerror, or Qt's error string).
    StoreError(Kind kind, QString path, QString reason, int errnoValue = 0, QString destination = {});
    static StoreError fromErrno(Kind kind, const QString& path, int errnoValue, const QString& destination = {});
    static StoreError encoding(const QString& path, CodingError error);
    // Makes `folder` and the folders above it that are missing, each private to its owner; the error when it can't.
    static std::optional<StoreError> makeFolder(const QString& folder);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& destination() const { return m_destination; }
    const QString& reason() const { return m_reason; }
    int errnoValue() const { return m_errno; }  // 0 when the failure came without one
    const std::optional<CodingError>& codingError() const { return m_codingError; }

    // One sentence for the user, e.g. "The file “/…/A.json” couldn't be saved: No space left on device."
    QString localizedDescription() const;

    bool operator==(const StoreError&) const = default;

private:
    Kind m_kind;
    QString m_path;
    QString m_reason;
    int m_errno;
    QString m_destination;
    std::optional<CodingError> m_codingError;
};

}  // namespace cobaltine
