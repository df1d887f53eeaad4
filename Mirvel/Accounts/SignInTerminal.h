#pragma once

#include <QWidget>

namespace mirvel {

class SignInSession;

// Shows a sign-in session's terminal and, on the next turn of the event loop, gives it the keyboard when it
// sits in a window, so typing reaches the sign-in command at once. While it has the focus, every key
// (Escape and Return included) goes to the command. Main thread; the view goes with the session's host.
class SignInTerminal : public QWidget {
    Q_OBJECT
public:
    explicit SignInTerminal(SignInSession& session, QWidget* parent = nullptr);
};

}  // namespace mirvel
