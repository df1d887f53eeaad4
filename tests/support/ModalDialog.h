#pragma once

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace testsupport {

// For widget tests of modal questions: once the next modal dialog is shown and holds the keyboard focus, runs
// `act` on it from inside the dialog's own event loop and waits for the dialog to close. A dialog that never
// shows, or stays open, fails the test and is rejected rather than hanging it.
inline void whenModalShown(std::function<void(QDialog*)> act) {
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        QDialog* dialog = nullptr;
        const bool shown = pumpUntil([&] {
            dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QWidget* focus = QApplication::focusWidget();
            return dialog && dialog->isVisible() && focus && focus->window() == dialog;
        });
        if (!shown) {
            ADD_FAILURE() << "no modal dialog took the keyboard focus";
            if (dialog) dialog->reject();
            return;
        }
        act(dialog);
        if (!pumpUntil([&] { return !dialog->isVisible(); })) {
            ADD_FAILURE() << "the dialog stayed open";
            dialog->reject();
        }
    });
}

}  // namespace testsupport
