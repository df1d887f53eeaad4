#include "CobaltineKit/Accounts/ClaudeAccount.h"

namespace cobaltine {

QDateTime ClaudeAccount::renewBy() const {
    const QDateTime date = tokenSavedAt.addYears(1);
    return date.isValid() ? date : tokenSavedAt;
}

JsonResult<ClaudeAccount> ClaudeAccount::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    ClaudeAccount account;
    account.id = in.required<QUuid>(u"id");
    account.name = in.required<QString>(u"name");
    account.addedAt = in.required<QDateTime>(u"addedAt");
    account.tokenSavedAt = in.required<QDateTime>(u"tokenSavedAt");
    return in.finish(std::move(account));
}

JsonResult<QJsonObject> ClaudeAccount::toJson() const {
    JsonObjectWriter out;
    out.put(u"id", id);
    out.put(u"name", name);
    out.put(u"addedAt", addedAt);
    out.put(u"tokenSavedAt", tokenSavedAt);
    return out.finish();
}

}  // namespace cobaltine
