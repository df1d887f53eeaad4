#include "CobaltineKit/Store/StoreError.h"

#include <cstring>

namespace cobaltine {

StoreError::StoreError(Kind kind, QString path, QString reason, int errnoValue, QString destination)
    : kind_(kind), path_(std::move(path)), reason_(std::move(reason)), errno_(errnoValue),
      destination_(std::move(destination)) {}

StoreError StoreError::fromErrno(Kind kind, const QString& path, int errnoValue, const QString& destination) {
    return StoreError(kind, path, QString::fromLocal8Bit(strerror(errnoValue)), errnoValue, destination);
}

StoreError StoreError::encoding(const QString& path, CodingError error) {
    StoreError result(Kind::encode, path, error.localizedDescription());
    result.codingError_ = std::move(error);
    return result;
}

QString StoreError::localizedDescription() const {
    switch (kind_) {
    case Kind::createFolder:
        return QStringLiteral("The folder “%1” couldn't be created: %2.").arg(path_, reason_);
    case Kind::write:
        return QStringLiteral("The file “%1” couldn't be saved: %2.").arg(path_, reason_);
    case Kind::remove:
        return QStringLiteral("The file “%1” couldn't be removed: %2.").arg(path_, reason_);
    case Kind::move:
        return QStringLiteral("“%1” couldn't be moved to “%2”: %3.").arg(path_, destination_, reason_);
    case Kind::encode:
        return reason_;
    }
    return reason_;
}

}  // namespace cobaltine
