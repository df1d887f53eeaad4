/*
 * Fills the popup menu behind a card's chevron and turns a picked item back into a call on the
 * card's callbacks. chevronTapped builds the menu and opens it. A triggered item hands its data
 * string to one of the card's item methods, which parses the string and calls the matching
 * callback if it is set. The string is the only link between the two halves, so a prefix or id
 * format changed where the menu is built has to change in the parsing methods as well.
 */
#include "Mirvel/Cards/CardMenu.h"

#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Widgets/IconItem.h"

#include <QAction>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>
#include <QPointer>

namespace mirvel {

using cobaltine::AgentKind;
using cobaltine::ClaudeAccountChoice;
using cobaltine::ResolvedHandoffDestination;

namespace {

// Stands for an absent account id in item data; the handlers turn it back into nullopt. It cannot
// be mistaken for the text of an identity.
const QString kMain = QStringLiteral("main");

// A name from outside as a menu title: an ampersand is shown, never taken for a shortcut mark.
QString title(const QString& name) {
    // replace edits the string in place, so it works on a copy: "R&D" becomes "R&&D", which the
    // menu draws as "R&D".
    QString text = name;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// An identity as its standard text, read in either letter case; none when it is not one.
std::optional<QUuid> identity(const QString& text) {
    const QUuid id = QUuid::fromString(text);
    // fromString answers malformed text with the null id, so a null id written out in full also
    // counts as none.
    if (id.isNull()) return std::nullopt;
    return id;
}

// The handler is a member function of the card, called with the data the action holds when it is
// triggered. The action is the context of its own connection, so the connection goes with the
// menu, and the weak pointer turns a pick into nothing if the card was destroyed while the menu
// was open.
template <typename Handler>
QAction* addItem(QMenu* menu, const QString& title, const QString& data, ConsoleCardView& card, Handler handler) {
    QAction* action = menu->addAction(title);
    action->setData(data);
    QPointer<ConsoleCardView> weak(&card);
    QObject::connect(action, &QAction::triggered, action, [weak, action, handler] {
        if (weak) (weak->*handler)(action->data());
    });
    return action;
}

}  // namespace

QString CardMenu::accountData(const std::optional<QUuid>& accountId) {
    return accountId ? accountId->toString(QUuid::WithoutBraces).toUpper() : kMain;
}

QMenu* CardMenu::build(ConsoleCardView& card, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (AgentKind agent : cobaltine::allAgentKinds)
        addItem(menu, cobaltine::displayName(agent), cobaltine::rawValue(agent), card, &ConsoleCardView::spawnItem);
    menu->addSeparator();
    // Without a provider the card counts as running and the item reads "Pause". The label is fixed
    // for this menu, while the item itself only reports a toggle.
    const bool paused = card.isPausedProvider && card.isPausedProvider();
    QAction* pause = menu->addAction(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    QPointer<ConsoleCardView> weak(&card);
    QObject::connect(pause, &QAction::triggered, pause, [weak] {
        if (weak) weak->pauseItem();
    });

    if (card.agent() == AgentKind::claude && card.continueTargets) {
        const QList<ClaudeAccountChoice> choices = card.continueTargets();
        // An empty list adds no submenu, rather than one that opens on nothing.
        if (!choices.isEmpty()) {
            QMenu* sub = menu->addMenu(QStringLiteral("Continue on"));
            for (const ClaudeAccountChoice& choice : choices)
                addItem(sub, title(choice.name), accountData(choice.accountId), card, &ConsoleCardView::continueItem);
        }
    }
    if (card.agent() != AgentKind::zsh && card.onHandoff) {
        QMenu* sub = menu->addMenu(QStringLiteral("Hand off to\u2026"));
        const QList<ClaudeAccountChoice> accounts =
            card.handoffClaudeAccounts ? card.handoffClaudeAccounts() : QList<ClaudeAccountChoice>{};
        // With no accounts to choose from, a single plain item takes the general "new:" route
        // through onHandoff; with accounts, each item goes through onHandoffToClaudeAccount
        // instead.
        if (accounts.isEmpty()) {
            addItem(sub, QStringLiteral("New Claude Code"), QStringLiteral("new:claude"), card,
                    &ConsoleCardView::handoffItem);
        } else {
            for (const ClaudeAccountChoice& choice : accounts)
                addItem(sub, QStringLiteral("New Claude Code on ") + title(choice.name),
                        QStringLiteral("newclaude:") + accountData(choice.accountId), card,
                        &ConsoleCardView::handoffItem);
        }
        addItem(sub, QStringLiteral("New Codex"), QStringLiteral("new:codex"), card, &ConsoleCardView::handoffItem);
        const QList<ConsoleCardView::HandoffTarget> targets =
            card.handoffTargets ? card.handoffTargets() : QList<ConsoleCardView::HandoffTarget>{};
        if (!targets.isEmpty()) {
            sub->addSeparator();
            for (const ConsoleCardView::HandoffTarget& target : targets)
                addItem(sub, title(target.name),
                        QStringLiteral("console:") + target.id.toString(QUuid::WithoutBraces).toUpper(), card,
                        &ConsoleCardView::handoffItem);
        }
    }
    return menu;
}

// The card's menu actions.

void ConsoleCardView::chevronTapped() {
    IconItem* chevron = m_titleBar->chevronButton();
    // The first visible view is taken, and a visible view with focus replaces it. With none
    // visible, the menu gets no parent and the scene point serves as the screen point.
    QGraphicsView* view = nullptr;
    if (scene())
        for (QGraphicsView* candidate : scene()->views())
            if (candidate->isVisible() && (!view || candidate->hasFocus())) view = candidate;
    QMenu* menu = CardMenu::build(*this, view);
    // popup returns at once, so nothing here can delete the menu afterwards; it has to delete
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Just under the chevron, aligned with its left edge.
    const QPointF below = chevron->mapToScene(QPointF(0, chevron->size().height() + 2));
    // mapFromScene answers in viewport coordinates, so the viewport, not the view, maps them to
    // the screen.
    const QPoint global = view ? view->viewport()->mapToGlobal(view->mapFromScene(below)) : below.toPoint();
    menu->popup(global);
}

void ConsoleCardView::spawnItem(const QVariant& data) {
    if (data.typeId() != QMetaType::QString) return;
    // Text that names no agent gives none, and nothing is spawned.
    const std::optional<AgentKind> agent = cobaltine::fromRawValue<AgentKind>(data.toString());
    if (agent && onSpawnRequest) onSpawnRequest(*agent);
}

void ConsoleCardView::pauseItem() {
    if (onPauseToggle) onPauseToggle();
}

void ConsoleCardView::continueItem(const QVariant& data) {
    if (data.typeId() != QMetaType::QString || !onContinueOn) return;
    const QString text = data.toString();
    onContinueOn(text == kMain ? std::nullopt : identity(text));
}

// Splits the string at its prefix and passes on the rest: the offsets 10, 4 and 8 are the lengths
// of "newclaude:", "new:" and "console:". For example "new:codex" leaves "codex". "newclaude:"
// does not start with "new:", so the two cannot be confused.
void ConsoleCardView::handoffItem(const QVariant& data) {
    if (data.typeId() != QMetaType::QString) return;
    const QString text = data.toString();
    if (text.startsWith(QLatin1String("newclaude:"))) {
        if (!onHandoffToClaudeAccount) return;
        const QString rest = text.mid(10);
        onHandoffToClaudeAccount(rest == kMain ? std::nullopt : identity(rest));
    } else if (text.startsWith(QLatin1String("new:"))) {
        const std::optional<AgentKind> agent = cobaltine::fromRawValue<AgentKind>(text.mid(4));
        if (agent && onHandoff) onHandoff(ResolvedHandoffDestination::newConsole(*agent));
    } else if (text.startsWith(QLatin1String("console:"))) {
        const std::optional<QUuid> id = identity(text.mid(8));
        // A malformed console id gives none, and no hand-off is reported.
        if (id && onHandoff) onHandoff(ResolvedHandoffDestination::console(*id));
    }
}

}  // namespace mirvel
