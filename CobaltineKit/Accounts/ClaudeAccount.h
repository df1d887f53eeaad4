#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace cobaltine {

// One of the user's extra Claude accounts, as "claude-accounts.json" holds it (its token lives in the
// keyring). All four members are required; members the format does not name are dropped. A plain value.
struct ClaudeAccount {
    QUuid id;
    QString name;  // trimmed; unique without regard to case; never "Main"
    QDateTime addedAt;
    QDateTime tokenSavedAt;  // creation or the last renewal

    // When the token should be renewed: a year after it was saved.
    QDateTime renewBy() const;

    static JsonResult<ClaudeAccount> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const ClaudeAccount&) const = default;
};

}  // namespace cobaltine
