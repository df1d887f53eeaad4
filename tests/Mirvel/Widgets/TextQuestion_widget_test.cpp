/*
 * Exercises a dialog that asks for one line of text, both built directly and through the blocking
 * TextQuestion::ask. The first test reads the prefilled field, labels and buttons, and checks
 * focus and selection once it is shown. The second runs ask once per case, with the user's part
 * registered through whenModalShown beforehand, and compares the optional it returns: a trimmed
 * text, or nullopt for cancelling or leaving the field blank.
 */
#include "Mirvel/Widgets/TextQuestion.h"
#include "support/ModalDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using mirvel::TextQuestion;

TEST(TextQuestion, FieldIsPrefilledSelectedAndFocusedWithPlainTexts) {
    QWidget window;
    window.show();
    TextQuestion question(QStringLiteral("Rename <b>team</b>"), QStringLiteral("Names <i>show</i> as typed."),
                          QStringLiteral("Frontend"), QStringLiteral("Rename"), &window);
    EXPECT_EQ(question.windowModality(), Qt::WindowModal);
    EXPECT_EQ(question.field()->size(), QSize(240, 24));
    EXPECT_EQ(question.field()->text(), "Frontend");
    EXPECT_EQ(question.field()->selectedText(), "Frontend");
    EXPECT_EQ(question.confirmButton()->text(), "Rename");
    EXPECT_EQ(question.cancelButton()->text(), "Cancel");
    EXPECT_TRUE(question.confirmButton()->isDefault());
    QStringList labels;
    // The list compared below is in child order, so the title label has to come before the
    // explanation.
    for (const QLabel* label : question.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        labels << label->text();
    }
    EXPECT_EQ(labels, QStringList({"Rename <b>team</b>", "Names <i>show</i> as typed."}));
    EXPECT_EQ(question.answer(), std::nullopt);  // not answered yet

    question.show();
    // The focus arrives through window events after show(), so the test pumps them until the field
    // has it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QApplication::focusWidget() == question.field(); }));
    EXPECT_EQ(question.field()->selectedText(), "Frontend");
}

TEST(TextQuestion, AnswersTheTrimmedTextAndBlankAsNoAnswer) {
    struct Case {
        const char* name;
        std::function<void(TextQuestion*)> act;
        std::optional<QString> answer;
    };
    // Builds an action for a case. The inner lambda keeps its own copy of the text, because it
    // runs long after typeAndReturn has returned.
    const auto typeAndReturn = [](const QString& text) {
        return [text](TextQuestion* question) {
            question->field()->setText(text);
            QTest::keyClick(question->field(), Qt::Key_Return);
        };
    };
    const std::vector<Case> cases = {
        {"whitespace and newlines are trimmed", typeAndReturn(QStringLiteral(" name \n")), QStringLiteral("name")},
        {"blank is no answer", typeAndReturn(QStringLiteral(" \t\n ")), std::nullopt},
        {"empty is no answer", typeAndReturn(QString()), std::nullopt},
        {"Return keeps the current name", [](TextQuestion* q) { QTest::keyClick(q->field(), Qt::Key_Return); },
         QStringLiteral("Team 1")},
        {"typing replaces the selected name",
         [](TextQuestion* q) {
             // Nothing is cleared first: the keys replace "Team 1" only because it is selected.
             // Without the selection the answer would hold both texts.
             QTest::keyClicks(q->field(), QStringLiteral("Crew"));
             QTest::keyClick(q->field(), Qt::Key_Return);
         },
         QStringLiteral("Crew")},
        {"a click on the confirming button",
         [](TextQuestion* q) { QTest::mouseClick(q->confirmButton(), Qt::LeftButton); }, QStringLiteral("Team 1")},
        {"Escape is no answer", [](TextQuestion* q) { QTest::keyClick(q->field(), Qt::Key_Escape); }, std::nullopt},
        {"a click on Cancel is no answer",
         [](TextQuestion* q) {
             // The field is changed before cancelling to show that the edit is dropped and not
             // returned.
             q->field()->setText(QStringLiteral("Other"));
             QTest::mouseClick(q->cancelButton(), Qt::LeftButton);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        bool fieldFocused = false;
        testsupport::whenModalShown([&](QDialog* dialog) {
            auto* question = qobject_cast<TextQuestion*>(dialog);
            ASSERT_NE(question, nullptr) << c.name;
            // Read before the action, which may close the dialog and move the focus.
            fieldFocused = QApplication::focusWidget() == question->field();
            c.act(question);
        });
        const auto answer =
            TextQuestion::ask(QStringLiteral("Rename team"), std::nullopt, QStringLiteral("Team 1"), "Rename");
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_TRUE(fieldFocused) << c.name;
    }
}
