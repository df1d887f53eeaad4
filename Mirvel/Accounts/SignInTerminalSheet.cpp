/*
 * Shows a dialog that runs an agent's sign-in from the moment it appears. The constructor builds
 * the session and the fixed widgets, the first show starts the command, and refresh() derives the
 * failure text, terminal, status and button from the session whenever its state changes. Button,
 * Escape and window close all end in press(), which destroys the terminal before telling the
 * presenter. Hiding or deleting the sheet stops the child as well.
 */
#include "Mirvel/Accounts/SignInTerminalSheet.h"

#include "Mirvel/Accounts/SheetLabels.h"
#include "Mirvel/Accounts/SignInSession.h"
#include "Mirvel/Accounts/SignInTerminal.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace mirvel {

using cobaltine::AgentKind;

namespace {

constexpr int terminalWidth = 640;
constexpr int terminalHeight = 360;

QString instructions(AgentKind agent) {
    if (agent == AgentKind::claude)
        return QStringLiteral(
            "Follow the steps below and sign in with your Claude subscription (Pro, Max, Team or "
            "Enterprise), not an API key.");
    return QStringLiteral("Follow the steps below and sign in with your ChatGPT account, not an API key.");
}

}  // namespace

SignInTerminalSheet::SignInTerminalSheet(AgentKind agent, QString searchPath, SignInServices services, QWidget* parent)
    : QDialog(parent), m_agent(agent), m_searchPath(std::move(searchPath)), m_services(std::move(services)) {
    m_session =
        new SignInSession(m_services.terminalHost(), m_services.processEnvironment(), m_services.ptySpawner(), this);
    // A failure is set inside start() and an exit arrives later from the event loop, so both
    // signals lead to the same refresh.
    connect(m_session, &SignInSession::failureChanged, this, &SignInTerminalSheet::refresh);
    connect(m_session, &SignInSession::exitCodeChanged, this, &SignInTerminalSheet::refresh);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(12);
    m_layout->addWidget(SheetLabels::title(QStringLiteral("Sign in to ") + cobaltine::displayName(agent), this));
    QLabel* explanation = SheetLabels::body(instructions(agent), this);
    SheetLabels::makeSecondary(explanation);
    m_layout->addWidget(explanation);
    m_failure = SheetLabels::body({}, this);
    SheetLabels::makeError(m_failure, m_services.error());
    m_failure->hide();
    m_layout->addWidget(m_failure);

    auto* row = new QHBoxLayout;
    m_status = SheetLabels::body({}, this);
    // SheetLabels wraps its labels; the status should stay on one line beside the button.
    m_status->setWordWrap(false);
    row->addWidget(m_status);
    row->addStretch(1);
    m_button = SheetLabels::button(QStringLiteral("Cancel"), this);
    m_button->setObjectName(QStringLiteral("sign-in-done"));
    m_button->setAccessibleName(QStringLiteral("sign-in-done"));
    connect(m_button, &QPushButton::clicked, this, &SignInTerminalSheet::press);
    row->addWidget(m_button);
    m_layout->addLayout(row);

    setWindowTitle(QStringLiteral("Sign in to ") + cobaltine::displayName(agent));
    if (parent) setWindowModality(Qt::WindowModal);
    refresh();
}

// Covers deletion without a hide; the call does nothing if the child has already been let go.
SignInTerminalSheet::~SignInTerminalSheet() { m_session->stop(); }

// Code 0 gives "Finished.", code 1 gives "Ended with code 1."
QString SignInTerminalSheet::endText(int exitCode) {
    if (exitCode == 0) return QStringLiteral("Finished.");
    return QStringLiteral("Ended with code ") + QString::number(exitCode) + QLatin1Char('.');
}

void SignInTerminalSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is restored
    // after being minimised. They must neither start nor, in hideEvent, stop the command.
    if (event->spontaneous()) return;
    // Reads the sheet's own onExited when the child ends, so a presenter may set or change it
    // after the sheet is shown.
    m_session->onExited = [this] {
        if (onExited) onExited();
    };
    m_session->start(m_agent, m_searchPath);
    // A successful start emits no signal, so the terminal would not appear without this call.
    refresh();
}

void SignInTerminalSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) m_session->stop();
}

// QDialog sends Escape and the window's close button here; passing them on to press() gives them
// the same cleanup and onDone call as the button.
void SignInTerminalSheet::reject() { press(); }

void SignInTerminalSheet::press() {
    // Comes before onDone, so the presenter already finds host() null and the child let go.
    m_session->discardTerminal();
    QPointer<SignInTerminalSheet> self(this);
    if (onDone) onDone();
    // The presenter may have closed or deleted the sheet already.
    if (self && isVisible()) QDialog::done(QDialog::Accepted);
}

// Safe to repeat: the terminal is created at most once, and the rest is set anew from the session.
// In the constructor neither failure, child nor exit code exists yet, so only the "Cancel" button
// text shows.
void SignInTerminalSheet::refresh() {
    const std::optional<QString>& failure = m_session->failure();
    const std::optional<int>& code = m_session->exitCode();
    m_failure->setVisible(failure.has_value());
    m_failure->setText(failure.value_or(QString()));
    // Waits for a child, so a command that couldn't start leaves no blank terminal. The exit code
    // counts too, because the handle is already empty when a child has ended.
    if (!failure && !m_terminal && (m_session->pty() || code)) {
        m_terminal = new SignInTerminal(*m_session, this);
        m_terminal->setMinimumSize(terminalWidth, terminalHeight);
        // Goes directly below the failure label and above the button row; stretch 1 gives it the
        // spare height.
        m_layout->insertWidget(m_layout->indexOf(m_failure) + 1, m_terminal, 1);
    }
    if (m_terminal) m_terminal->setVisible(!failure);
    m_status->setText(code ? endText(*code) : QString());
    m_button->setText(code || failure ? QStringLiteral("Done") : QStringLiteral("Cancel"));
}

}  // namespace mirvel
