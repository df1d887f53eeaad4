#pragma once

#include "Mirvel/Accounts/SignInServices.h"

#include "CobaltineKit/Records/AgentKind.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mirvel {

class SignInSession;
class SignInTerminal;

// The sheet in which an agent signs in with its own login command: title, instructions, the live terminal
// (or why it could not start), how the run ended, and one button, "Cancel" while it runs and "Done" after,
// which Escape presses whenever the terminal does not have the keyboard. Shown by the root view for the agent
// checks; window-modal over its parent. Main thread. One session per sheet: showing it again starts nothing.
class SignInTerminalSheet : public QDialog {
    Q_OBJECT
public:
    SignInTerminalSheet(cobaltine::AgentKind agent, QString searchPath, SignInServices services,
                        QWidget* parent = nullptr);
    ~SignInTerminalSheet() override;

    // The user closed the sheet with its button (or Escape); the sheet also closes itself.
    std::function<void()> onDone;
    // The login command has ended.
    std::function<void()> onExited;

    SignInSession& session() const { return *m_session; }
    QPushButton* button() const { return m_button; }
    QLabel* statusLabel() const { return m_status; }
    // "Finished." for 0, "Ended with code n." for any other code.
    static QString endText(int exitCode);

    // Escape: the button's action, whatever its title.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void press();
    void refresh();

    cobaltine::AgentKind m_agent;
    QString m_searchPath;
    SignInServices m_services;
    SignInSession* m_session;  // a child: goes with the sheet, and its terminal host with it
    QVBoxLayout* m_layout;
    QLabel* m_failure;
    SignInTerminal* m_terminal = nullptr;
    QLabel* m_status;
    QPushButton* m_button;
};

}  // namespace mirvel
