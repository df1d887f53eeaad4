#pragma once

#include "Mirvel/Accounts/SignInServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace mirvel {

class SignInSession;
class SignInTerminal;
class TokenSignInModel;

// The sign-in step of the Claude account sheet: runs `claude setup-token` in an embedded terminal once the
// search path is known, feeds its output to the model, offers a paste field instead, shows the model's
// phase, and closes with one button ("Cancel", then "Done"). Return presses nothing here. Closing, or the
// sheet going away in any other way, ends the command; the terminal's screen and scrollback, which may hold
// the token, go with the sheet. Main thread.
class TokenSignInSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString explanation = QStringLiteral(
        "In the browser, sign in to the account you are adding — not to Main. Mirvel keeps the token in your "
        "keyring and gives it only to that account's consoles. The token stays on screen while this window is "
        "open.");

    TokenSignInSheet(TokenSignInModel* model, SignInServices services, QWidget* parent = nullptr);
    ~TokenSignInSheet() override;

    // The user closed the sheet with its button.
    std::function<void()> onDone;

    TokenSignInModel* model() const;
    SignInSession& session() const { return *m_session; }
    QPushButton* doneButton() const { return m_done; }

    // Starts the token command in the session; gives its failure text, if any.
    std::optional<QString> startRun(const QString& searchPath);
    // "Save token": takes the pasted text, empties the field, saves it from a task of its own.
    void savePasted();
    // "Done"/"Cancel": ends the command and drops the terminal, then onDone.
    void closeSheet();
    // Ends the command and destroys the terminal, which may show the token, at once.
    void endRun();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void requestSearchPath();
    void searchPathArrived(const QString& searchPath);
    void refresh();

    QPointer<TokenSignInModel> m_model;
    SignInServices m_services;
    SignInSession* m_session;  // a child: goes with the sheet, and its terminal host with it
    bool m_requested = false;

    QVBoxLayout* m_layout;
    QLabel* m_title;
    QLabel* m_status;
    QWidget* m_finding;
    QLabel* m_failure;
    SignInTerminal* m_terminal = nullptr;
    QWidget* m_pasteRow;
    QLineEdit* m_paste;
    QPushButton* m_save;
    QPushButton* m_pasteInstead;
    QPushButton* m_done;
};

}  // namespace mirvel
