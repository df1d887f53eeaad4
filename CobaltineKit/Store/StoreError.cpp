/*
 * Builds the errors that saving, moving and removing files report, and the sentence shown for
 * each. Two factories fill in the reason, one from an errno and one from a CodingError; makeFolder
 * does the work itself and returns an error if it fails.
 */
#include "CobaltineKit/Store/StoreError.h"

#include "CobaltineKit/Base/DataFiles.h"

#include <cstring>

namespace cobaltine {

StoreError::StoreError(Kind kind, QString path, QString reason, int errnoValue, QString destination)
    : m_kind(kind), m_path(std::move(path)), m_reason(std::move(reason)), m_errno(errnoValue),
      m_destination(std::move(destination)) {}

StoreError StoreError::fromErrno(Kind kind, const QString& path, int errnoValue, const QString& destination) {
    return StoreError(kind, path, QString::fromLocal8Bit(strerror(errnoValue)), errnoValue, destination);
}

std::optional<StoreError> StoreError::makeFolder(const QString& folder) {
    if (const int error = DataFiles::makePrivateFolder(folder)) return fromErrno(Kind::createFolder, folder, error);
    return std::nullopt;
}

StoreError StoreError::encoding(const QString& path, CodingError error) {
    // The text is taken before the next line moves `error` away.
    StoreError result(Kind::encode, path, error.localizedDescription());
    result.m_codingError = std::move(error);
    return result;
}

QString StoreError::localizedDescription() const {
    switch (m_kind) {
    // One arg() call fills all the places in a single pass, so a path that itself contains "%2" is
    // shown unchanged.
    case Kind::createFolder: return QStringLiteral("The folder “%1” couldn't be created: %2.").arg(m_path, m_reason);
    case Kind::write: return QStringLiteral("The file “%1” couldn't be saved: %2.").arg(m_path, m_reason);
    case Kind::remove: return QStringLiteral("The file “%1” couldn't be removed: %2.").arg(m_path, m_reason);
    case Kind::move: return QStringLiteral("“%1” couldn't be moved to “%2”: %3.").arg(m_path, m_destination, m_reason);
    // The coder's text stands alone here, without the path.
    case Kind::encode: return m_reason;
    }
    return m_reason;
}

}  // namespace cobaltine
