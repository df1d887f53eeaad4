#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountChoice.h"
#include "CobaltineKit/Orchestrator/ResolvedAction.h"
#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleState.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace mirvel {

// A console a hand-off can go to, as the card's menu lists it.
struct CardHandoffTarget {
    QUuid id;
    QString name;
};

// What the card tells its owner; an unset callback makes its control do nothing (and hides the menu entries
// that need it).
struct ConsoleCardCallbacks {
    std::function<void()> onSelect;
    std::function<void(const QRectF& boardFrame)> onMoved;
    std::function<void(const QRectF& boardFrame)> onResized;
    std::function<void()> onRestart;
    std::function<void()> onDuplicate;
    std::function<void()> onClose;
    std::function<void(const QString& name)> onRename;
    std::function<void(cobaltine::AgentKind agent)> onSpawnRequest;
    std::function<void()> onPauseToggle;
    std::function<bool()> isPausedProvider;
    std::function<void(const cobaltine::ResolvedHandoffDestination& destination)> onHandoff;
    std::function<QList<cobaltine::ClaudeAccountChoice>()> handoffClaudeAccounts;
    std::function<void(const std::optional<QUuid>& accountId)> onHandoffToClaudeAccount;
    std::function<QList<CardHandoffTarget>()> handoffTargets;
    std::function<QList<cobaltine::ClaudeAccountChoice>()> continueTargets;
    std::function<void(const std::optional<QUuid>& accountId)> onContinueOn;
};

// The model's hold on one console's card on the board (Cards/ implements it); kept in the console's slot
// through a ViewHandle, since the board's scene may delete the card first. The model pushes state, name and
// frame in and hears the user through the callbacks. Main thread.
class ConsoleCardHandle {
public:
    virtual ~ConsoleCardHandle() = default;

    // Hides the card's notice now, cancelling a pending hide.
    virtual void hideNotice() = 0;

    // Replaces every callback at once.
    virtual void setCallbacks(ConsoleCardCallbacks callbacks) { (void)callbacks; }
    // The state, the pill (its text, none for the state's own label; paused) and the border and dimming.
    virtual void showState(cobaltine::ConsoleState state, const std::optional<QString>& text, bool paused) {
        (void)state, (void)text, (void)paused;
    }
    virtual void setName(const QString& name) { (void)name; }
    virtual QString name() const { return {}; }
    // The title bar's account label: "· name", or hidden for none.
    virtual void setAccountName(const std::optional<QString>& name) { (void)name; }
    // The frame in board points.
    virtual QRectF boardFrame() const { return {}; }
    virtual void setBoardFrame(const QRectF& frame) { (void)frame; }
    // Whether it lies on the board's canvas now.
    virtual bool isOnBoard() const { return false; }
    virtual void showNotice(const QString& text, double seconds) { (void)text, (void)seconds; }
    virtual bool terminalHasFocus() const { return false; }
    virtual void flashBell() {}
    // The outline of a console linked to the orchestrator in link mode.
    virtual void setLinked(bool linked) { (void)linked; }
};

}  // namespace mirvel
