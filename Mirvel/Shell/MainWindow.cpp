/*
 * Turns each close attempt into a queued closeRequested and reports the first show through
 * firstShown, both from the event loop, so a handler runs after the close or show event is over.
 */
#include "Mirvel/Shell/MainWindow.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QUndoStack>

namespace mirvel {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_undoStack(new QUndoStack(this)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Mirvel"));
    setMinimumSize(minimumContentSize);
    resize(1280, 800);
}

void MainWindow::raiseAndActivate() {
    if (!isVisible()) show();
    // Clears just the minimised bit, so a maximised or full-screen window comes back in that
    // state.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    // The quit road may ask a question; it runs outside the close event.
    QTimer::singleShot(0, this, &MainWindow::closeRequested);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    QTimer::singleShot(0, this, &MainWindow::firstShown);
}

}  // namespace mirvel
