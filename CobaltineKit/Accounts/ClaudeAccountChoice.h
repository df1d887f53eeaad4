#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace cobaltine {

// One entry of an account menu: one of the user's accounts, or Main (the agent's own sign-in). The
// accounts model makes them; card menus, the rail's new-console menu and the limit toast show them.
// A plain value.
struct ClaudeAccountChoice {
    std::optional<QUuid> accountId;  // none: Main
    QString name;

    // "main" for Main, else the account identity's canonical (upper-case) text.
    QString id() const;

    bool operator==(const ClaudeAccountChoice&) const = default;
};

}  // namespace cobaltine
