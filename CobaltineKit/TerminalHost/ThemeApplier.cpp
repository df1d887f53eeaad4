#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace cobaltine {

int ThemeApplier::apply(QWidget* root) {
    if (!root) return 0;
    // Guarded: a view re-theming itself may rebuild or delete its children.
    QList<QPointer<QWidget>> widgets{root};
    for (QWidget* child : root->findChildren<QWidget*>()) widgets.append(child);
    int count = 0;
    for (const QPointer<QWidget>& widget : widgets) {
        if (auto* aware = dynamic_cast<ThemeAware*>(widget.data())) {
            aware->applyTheme();
            // The view may have been deleted by a parent's re-theming; if not, it shows the new colours.
            if (widget) widget->update();
            ++count;
        }
    }
    return count;
}

int ThemeApplier::applyToAllWindows() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget()) count += apply(window);
    return count;
}

}  // namespace cobaltine
