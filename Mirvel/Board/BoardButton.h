#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class QAbstractButton;
class QIcon;
class QPushButton;
class QWidget;

namespace mirvel {

// A native button as board items show it (orchestrator cards, toasts): one description applied to a
// QPushButton or QToolButton, again on every update, so the look, the key, the tool tip, the ids and the action
// are always the latest given. Main thread.
struct BoardButton {
    // A bordered button tinted with a colour.
    struct Prominent {
        QColor colour;
    };
    // A borderless button that shows only an icon, tinted.
    struct Icon {
        QString symbol;
        qreal size = 13;
        QColor tint;
    };
    // A plain bordered button.
    struct Push {};
    using Look = std::variant<Prominent, Icon, Push>;

    QString title;  // shown by bordered looks; always the accessible name
    Look look = Push{};
    bool small = false;
    bool enabled = true;
    QString keyEquivalent;              // a key sequence in portable text ("Ctrl+Shift+Return"); empty for none
    std::optional<QString> help;        // the tool tip, shown as plain text
    std::optional<QString> identifier;  // the object name
    std::function<void()> action;

    // A new push button with these fields.
    QPushButton* make(QWidget* parent = nullptr) const;
    // Applies every field to `button`, replacing what an earlier `apply` set, the action included.
    void apply(QAbstractButton* button) const;

    // The bundled icon of that name tinted, or a null icon when there is none.
    static QIcon symbolIcon(const QString& symbol, const QColor& tint, qreal size);
};

}  // namespace mirvel
