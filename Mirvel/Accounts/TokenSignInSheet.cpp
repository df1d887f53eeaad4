/*
 * Shows the token command's terminal next to a paste field and keeps the view in step with the
 * model and the session. The first show asks for the search path, its answer starts the command,
 * and the output is passed to the model on the main thread. Signals from both the model and the
 * session lead to one refresh, which works out the whole view from their current state. Model,
 * session callbacks and queued calls can outlive one another, so they hold guarded pointers.
 */
#include "Mirvel/Accounts/TokenSignInSheet.h"

#include "Mirvel/Accounts/SheetLabels.h"
#include "Mirvel/Accounts/SignInSession.h"
#include "Mirvel/Accounts/SignInTerminal.h"
#include "Mirvel/Accounts/TokenSignInModel.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace mirvel {

using Kind = TokenSignInModel::Phase::Kind;

namespace {

// The waiting row and the terminal share this minimum size, so the sheet keeps its room when one
// replaces the other.
constexpr int terminalWidth = 640;
constexpr int terminalHeight = 300;
const QStringList tokenCommand{QStringLiteral("setup-token")};

QWidget* findingRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumSize(terminalWidth, terminalHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* spinner = new QProgressBar(row);
    // An empty range makes the progress bar a busy indicator, since the length of the search isn't
    // known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    layout->addWidget(spinner);
    layout->addWidget(SheetLabels::body(QStringLiteral("Finding Claude Code…"), row));
    layout->addStretch(1);
    return row;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    QPushButton* button = SheetLabels::button(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setUnderline(true);
    button->setFont(font);
    QPalette palette = button->palette();
    // The link colour is taken from the button's own palette, so it follows the application's
    // colours.
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    return button;
}

}  // namespace

TokenSignInSheet::TokenSignInSheet(TokenSignInModel* model, SignInServices services, QWidget* parent)
    : QWidget(parent), m_model(model), m_services(std::move(services)) {
    m_session =
        new SignInSession(m_services.terminalHost(), m_services.processEnvironment(), m_services.ptySpawner(), this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(12);
    m_title = SheetLabels::title(model->title(), this);
    m_layout->addWidget(m_title);
    QLabel* explaining = SheetLabels::body(explanation, this);
    SheetLabels::makeSecondary(explaining);
    m_layout->addWidget(explaining);
    m_status = SheetLabels::body({}, this);
    m_layout->addWidget(m_status);
    m_finding = findingRow(this);
    // The same stretch as the terminal gets later: whichever of the two is visible takes the spare
    // height.
    m_layout->addWidget(m_finding, 1);
    m_failure = SheetLabels::body({}, this);
    SheetLabels::makeError(m_failure, m_services.error());
    m_layout->addWidget(m_failure);

    m_pasteRow = new QWidget(this);
    auto* pasteLayout = new QHBoxLayout(m_pasteRow);
    pasteLayout->setContentsMargins(0, 0, 0, 0);
    m_paste = new QLineEdit(m_pasteRow);
    m_paste->setEchoMode(QLineEdit::Password);
    m_paste->setPlaceholderText(QStringLiteral("Paste the token the terminal printed"));
    m_paste->setObjectName(QStringLiteral("token-paste"));
    m_paste->setAccessibleName(QStringLiteral("token-paste"));
    pasteLayout->addWidget(m_paste, 1);
    m_save = SheetLabels::button(QStringLiteral("Save token"), m_pasteRow);
    // Enabled by the text field's change signal as soon as there is text, and disabled again when
    // the field is emptied.
    m_save->setEnabled(false);
    pasteLayout->addWidget(m_save);
    m_layout->addWidget(m_pasteRow);
    m_pasteInstead = linkButton(QStringLiteral("Paste a token instead"), this);
    m_pasteInstead->setObjectName(QStringLiteral("token-paste-instead"));
    m_pasteInstead->setAccessibleName(QStringLiteral("token-paste-instead"));
    m_layout->addWidget(m_pasteInstead, 0, Qt::AlignLeft);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    m_done = SheetLabels::button(QStringLiteral("Cancel"), this);
    m_done->setObjectName(QStringLiteral("token-sign-in-done"));
    m_done->setAccessibleName(QStringLiteral("token-sign-in-done"));
    footer->addWidget(m_done);
    m_layout->addLayout(footer);

    connect(m_paste, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_save->setEnabled(!text.isEmpty()); });
    connect(m_save, &QPushButton::clicked, this, &TokenSignInSheet::savePasted);
    connect(m_pasteInstead, &QPushButton::clicked, this, [this] {
        if (m_model) m_model->requestPaste();
    });
    connect(m_done, &QPushButton::clicked, this, &TokenSignInSheet::closeSheet);
    connect(model, &TokenSignInModel::phaseChanged, this, &TokenSignInSheet::refresh);
    connect(model, &TokenSignInModel::needsPasteChanged, this, &TokenSignInSheet::refresh);
    connect(model, &TokenSignInModel::findingClaudeChanged, this, &TokenSignInSheet::refresh);
    connect(m_session, &SignInSession::failureChanged, this, &TokenSignInSheet::refresh);
    connect(m_session, &SignInSession::exitCodeChanged, this, &TokenSignInSheet::refresh);
    // Sets the first texts and visibility, since no signal has fired yet.
    refresh();
}

// The session is a child, so it still exists here; QObject deletes the children after this body
// has run.
TokenSignInSheet::~TokenSignInSheet() { m_session->stop(); }

TokenSignInModel* TokenSignInSheet::model() const { return m_model.data(); }

void TokenSignInSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hiding and showing the sheet again must not ask for the path, and so start the command, a
    // second time.
    if (!m_requested) requestSearchPath();
}

void TokenSignInSheet::requestSearchPath() {
    m_requested = true;
    // Set before the path is asked for, because the answer can come within this same call and is
    // ignored unless the model is still finding.
    if (m_model) m_model->setFindingClaude(true);
    // The answer may come after the sheet is gone: then nothing starts.
    SignInServices::SearchPathAnswer answer = [self = QPointer<TokenSignInSheet>(this)](const QString& path) {
        if (self) self->searchPathArrived(path);
    };
    // Without a search path service, the PATH of the process environment is used and answered at
    // once.
    if (m_services.searchPath)
        m_services.searchPath(std::move(answer));
    else
        answer(m_services.processEnvironment().value(QStringLiteral("PATH")));
}

void TokenSignInSheet::searchPathArrived(const QString& searchPath) {
    // The first answer clears the finding flag, so a second one stops here and can't start another
    // run.
    if (!m_model || !m_model->findingClaude()) return;
    m_model->setFindingClaude(false);
    // A command that couldn't start will print no token, so the paste field is offered straight
    // away.
    if (startRun(searchPath)) m_model->requestPaste();
    // A start needn't have signalled anything the sheet listens to; this call builds the terminal
    // once the session has a pty.
    refresh();
}

std::optional<QString> TokenSignInSheet::startRun(const QString& searchPath) {
    // Set before the start, so that a command which ends at once is still reported to the model.
    m_session->onExited = [model = m_model] {
        if (model) model->runEnded();
    };
    // The output arrives on the read thread and reaches the model on the main thread, in order.
    auto observer = [model = m_model](QByteArrayView chunk) {
        // The bytes are copied because the view doesn't own them and the call runs later. The
        // application object is the context because the read thread must not touch a model that
        // the main thread may be destroying; the guarded pointer is tested on the main thread
        // instead.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, bytes = chunk.toByteArray()] {
                if (model) model->feed(bytes);
            },
            Qt::QueuedConnection);
    };
    m_session->start(cobaltine::AgentKind::claude, searchPath, tokenCommand, std::move(observer));
    return m_session->failure();
}

void TokenSignInSheet::savePasted() {
    const QString text = m_paste->text();
    // Emptying the field takes the token off the sheet whatever the outcome, and disables the save
    // button through the change signal. After a failed save the user has to paste again.
    m_paste->clear();
    if (!m_model) return;
    // With the model as context, the call is dropped if the model goes first, so the lambda needs
    // no check of its own.
    QMetaObject::invokeMethod(
        m_model, [model = m_model, text] { model->save(text); }, Qt::QueuedConnection);
}

void TokenSignInSheet::closeSheet() {
    // The command is ended before the owner hears of the closing.
    endRun();
    if (onDone) onDone();
}

void TokenSignInSheet::endRun() { m_session->discardTerminal(); }

// Reads the current state rather than which signal fired, so it may run at any time and
// repeatedly. Without a model the view stays as it was.
void TokenSignInSheet::refresh() {
    if (!m_model) return;
    const TokenSignInModel::Phase& phase = m_model->phase();
    const bool saved = phase.kind == Kind::saved;
    m_title->setText(m_model->title());
    switch (phase.kind) {
    case Kind::waiting: m_status->clear(); break;
    case Kind::saving: m_status->setText(QStringLiteral("Saving the token…")); break;
    case Kind::saved: m_status->setText(QStringLiteral("Token saved for ") + phase.text + QLatin1Char('.')); break;
    case Kind::failed: m_status->setText(phase.text); break;
    }
    // Takes away the error colour of an earlier failure. For example, failed, then saving, then
    // saved would otherwise show its good news in the error colour.
    m_status->setPalette(QPalette());
    if (phase.kind == Kind::failed) SheetLabels::makeError(m_status, m_services.error());
    m_status->setVisible(phase.kind != Kind::waiting);

    const bool finding = m_model->findingClaude();
    const std::optional<QString>& failure = m_session->failure();
    // The exit code counts as well: a command that has already ended may have no pty, yet its last
    // screen should be shown.
    const bool started = m_session->pty() || m_session->exitCode();
    // Built at most once, and not before the run has started; later refreshes just show or hide
    // it.
    if (!finding && !failure && started && !m_terminal) {
        m_terminal = new SignInTerminal(*m_session, this);
        m_terminal->setMinimumSize(terminalWidth, terminalHeight);
        // Placed by position, since the layout is already full: title, explanation, status,
        // waiting row and failure label are items 0 to 4, so the terminal becomes item 5, above
        // the paste row.
        m_layout->insertWidget(m_layout->indexOf(m_failure) + 1, m_terminal, 1);
    }
    // At most one of waiting row, failure text and terminal is visible. Once the token is saved,
    // these and both paste controls are hidden, which also takes the terminal's screen out of
    // sight.
    m_finding->setVisible(!saved && finding);
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(!saved && !finding && failure);
    if (m_terminal) m_terminal->setVisible(!saved && !finding && !failure);
    m_pasteRow->setVisible(!saved && m_model->needsPaste());
    m_pasteInstead->setVisible(!saved && !m_model->needsPaste());
    m_done->setText(saved ? QStringLiteral("Done") : QStringLiteral("Cancel"));
}

}  // namespace mirvel
