/*
 * Checks that a confirmation for a destructive step says yes only through its destructive button.
 * One test builds alerts without showing them and reads their buttons, text formats and modality.
 * The other runs the blocking runDestructiveAlert once per case: the case's key press or click is
 * registered with whenModalShown first, plays while the dialog is up, and the returned bool is
 * compared with the case.
 */
#include "Mirvel/Widgets/DestructiveAlert.h"
#include "support/ModalDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using mirvel::DestructiveAlert;

namespace {

// Keys are sent to whatever holds the focus when the case runs, as typing would be, so the cases
// depend on the dialog's own focus handling. It is null when no widget has the focus.
QWidget* focused() { return QApplication::focusWidget(); }

}  // namespace

TEST(DestructiveAlert, CancelIsTheDefaultAndEscapeAndTheTextsArePlain) {
    DestructiveAlert alert(QStringLiteral("Close <b>“web”</b>?"), QStringLiteral("Its <i>agent</i> & shell stop."),
                           QStringLiteral("&Close"));
    ASSERT_EQ(alert.buttons().size(), 2);
    EXPECT_EQ(alert.buttons().first(), alert.cancelButton());
    EXPECT_EQ(alert.cancelButton()->text(), "Cancel");
    EXPECT_EQ(alert.defaultButton(), alert.cancelButton());
    EXPECT_EQ(alert.escapeButton(), alert.cancelButton());
    EXPECT_EQ(alert.buttonRole(alert.destructiveButton()), QMessageBox::DestructiveRole);
    // Shown as "&Close": no mnemonic, so no key that chooses it.
    EXPECT_EQ(alert.destructiveButton()->text(), "&&Close");
    EXPECT_TRUE(QKeySequence::mnemonic(alert.destructiveButton()->text()).isEmpty());
    EXPECT_FALSE(alert.destructiveButton()->isDefault());
    // An autoDefault button takes over as the default while it has the focus, and Return would
    // then press it. With this off, Return still means Cancel after Tab reaches the destructive
    // button.
    EXPECT_FALSE(alert.destructiveButton()->autoDefault());

    EXPECT_EQ(alert.textFormat(), Qt::PlainText);
    // QMessageBox has no accessor for this label, so it is found by Qt's internal object name.
    auto* informative = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->text(), "Its <i>agent</i> & shell stop.");
    EXPECT_FALSE(alert.destructiveChosen());

    DestructiveAlert bare(QStringLiteral("Stop?"), std::nullopt, QStringLiteral("Stop"));
    EXPECT_TRUE(bare.informativeText().isEmpty());
    EXPECT_EQ(bare.windowModality(), Qt::ApplicationModal);

    QWidget window;
    DestructiveAlert overWindow(QStringLiteral("Quit?"), std::nullopt, QStringLiteral("Quit"), &window);
    // A parent narrows the modality to its window; the alert without one above blocks the whole
    // application.
    EXPECT_EQ(overWindow.windowModality(), Qt::WindowModal);
}

TEST(DestructiveAlert, OnlyTheDestructiveButtonItselfAnswersYes) {
    struct Case {
        const char* name;
        std::function<void(DestructiveAlert*)> act;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"Return", [](DestructiveAlert*) { QTest::keyClick(focused(), Qt::Key_Return); }, false},
        {"Enter", [](DestructiveAlert*) { QTest::keyClick(focused(), Qt::Key_Enter); }, false},
        {"Escape", [](DestructiveAlert*) { QTest::keyClick(focused(), Qt::Key_Escape); }, false},
        {"Return with the destructive button focused",
         [](DestructiveAlert* alert) {
             alert->destructiveButton()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(focused(), Qt::Key_Return);
         },
         false},
        {"closing the window", [](DestructiveAlert* alert) { alert->close(); }, false},
        {"a click on Cancel", [](DestructiveAlert* alert) { QTest::mouseClick(alert->cancelButton(), Qt::LeftButton); },
         false},
        {"a click on the destructive button",
         [](DestructiveAlert* alert) { QTest::mouseClick(alert->destructiveButton(), Qt::LeftButton); }, true},
        {"Space on the focused destructive button",
         [](DestructiveAlert* alert) {
             alert->destructiveButton()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(focused(), Qt::Key_Space);
         },
         true},
    };
    for (const Case& c : cases) {
        bool cancelFocused = false;
        testsupport::whenModalShown([&](QDialog* dialog) {
            auto* alert = qobject_cast<DestructiveAlert*>(dialog);
            // A failed ASSERT leaves only this lambda, so cancelFocused stays false and the check
            // after the call fails too.
            ASSERT_NE(alert, nullptr) << c.name;
            cancelFocused = focused() == alert->cancelButton();
            c.act(alert);
        });
        EXPECT_EQ(mirvel::runDestructiveAlert(QStringLiteral("Close “web”?"), std::nullopt, QStringLiteral("Close")),
                  c.answer)
            << c.name;
        EXPECT_TRUE(cancelFocused) << c.name;
    }
}
