#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

class QPushButton;

namespace mirvel {

// The one question asked before something would be lost (a running process, a turn in progress): "Cancel" is the
// default and the escape button, so Return and Escape both keep things as they are; the destructive button,
// named after the action ("Close", "Stop", "Quit"), has no mnemonic, never becomes the default and needs a
// click or a deliberate press. Every text is plain text. Main thread.
class DestructiveAlert : public QMessageBox {
    Q_OBJECT
public:
    DestructiveAlert(const QString& message, const std::optional<QString>& informativeText,
                     const QString& destructiveTitle, QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* destructiveButton() const { return m_destructive; }
    // Whether the last run ended on the destructive button.
    bool destructiveChosen() const;

private:
    QPushButton* m_cancel;
    QPushButton* m_destructive;
};

// Runs a `DestructiveAlert` modally (window-modal over `parent` when given) and answers true only when the user
// chose the destructive button.
bool runDestructiveAlert(const QString& message, const std::optional<QString>& informativeText,
                         const QString& destructiveTitle, QWidget* parent = nullptr);

}  // namespace mirvel
