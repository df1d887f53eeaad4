#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirvel {

// A question that wants a short text, such as a team's new name or a preset's name: the message, an optional
// informative text and a 240 x 24 field holding the current text, all of it selected and focused; the
// confirming button is the default, "Cancel" the escape. Texts are plain text. Main thread.
class TextQuestion : public QDialog {
    Q_OBJECT
public:
    TextQuestion(const QString& message, const std::optional<QString>& informativeText, const QString& text,
                 const QString& confirmTitle, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Once confirmed, the field's text trimmed of whitespace and newlines; none when cancelled or blank.
    std::optional<QString> answer() const;

    // Runs a question modally (window-modal over `parent` when given) and gives its answer.
    static std::optional<QString> ask(const QString& message, const std::optional<QString>& informativeText,
                                      const QString& text, const QString& confirmTitle, QWidget* parent = nullptr);

private:
    QLineEdit* m_field;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

}  // namespace mirvel
