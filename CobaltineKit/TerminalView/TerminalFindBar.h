#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace cobaltine {

class TerminalSurface;

// The find field of a terminal: a small bar with the text to find, the number of matches, previous, next
// and close. The terminal's front places it (inside the widget, or over the board's viewport at the card);
// Escape or close ends the search and calls `onClosed`. GUI thread.
class TerminalFindBar : public QWidget {
    Q_OBJECT
public:
    TerminalFindBar(TerminalSurface& surface, QWidget* parent);

    // Shows the bar with the field focused and its text selected.
    void open();
    void dismiss();
    QLineEdit* field() const { return m_field; }
    QString countText() const;

    std::function<void()> onClosed;

private:
    void search(const QString& needle);

    QPointer<TerminalSurface> m_surface;
    QLineEdit* m_field;
    QLabel* m_count;
};

}  // namespace cobaltine
