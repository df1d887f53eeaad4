#pragma once

#include <QString>
#include <QUuid>

#include <optional>

class QMenu;
class QWidget;

namespace mirvel {

class ConsoleCardView;

// The card menu behind a card's chevron, built afresh from the card's agent and what its callbacks say now:
// new consoles of each agent, Pause or Resume, "Continue on" another Claude account and "Hand off to…".
// Each item carries its choice as a string (`QAction::data`) and only reports it through the card's item
// actions; the two submenus show only where the model connected their callbacks. Main thread.
namespace CardMenu {

// The menu for `card` now; the caller owns it.
QMenu* build(ConsoleCardView& card, QWidget* parent = nullptr);

// The choice strings.
QString accountData(const std::optional<QUuid>& accountId);  // the identity, or "main"

}  // namespace CardMenu

}  // namespace mirvel
