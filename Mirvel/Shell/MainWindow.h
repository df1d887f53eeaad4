#pragma once

#include <QMainWindow>

class QUndoStack;

namespace mirvel {

// The application's one main window ("main", titled "Mirvel", never smaller than 900 × 600, with the window
// manager's own frame). Closing it never closes it: the close is turned into a quit request, and the quit road
// decides; a cancelled quit leaves the window as it was. Made by the entry; main thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{900, 600};

    explicit MainWindow(QWidget* parent = nullptr);

    // Brings the window to the front, restored from minimised, with the keyboard focus.
    void raiseAndActivate();

    // The window's undo stack (the board's layout commands), a direct child of the window.
    QUndoStack* undoStack() const { return m_undoStack; }

Q_SIGNALS:
    // The close button (or the window manager) asked to close; emitted from the event loop, after the close
    // event has been refused.
    void closeRequested();
    // The window was shown for the first time.
    void firstShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_shown = false;
    QUndoStack* m_undoStack;
};

}  // namespace mirvel
