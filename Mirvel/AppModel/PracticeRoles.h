#pragma once

#include <QUuid>

namespace mirvel {

// The three consoles of the practice board, as the practice coach follows them. A value made by
// `AppModel::openPracticeBoard`; main thread.
struct PracticeRoles {
    QUuid claude;
    QUuid codex;
    QUuid zsh;

    friend bool operator==(const PracticeRoles&, const PracticeRoles&) = default;
};

}  // namespace mirvel
