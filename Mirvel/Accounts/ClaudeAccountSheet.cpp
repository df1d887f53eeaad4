/*
 * Runs the account dialog as a stack of pages driven by a step that someone else holds. The
 * buttons do not switch pages themselves: they check or store what was typed, then call m_setStep,
 * and the holder answers through showStep, which swaps the page, the default button and the
 * sign-in sheet. Both forms share one typed text and one error, m_text and m_error. An empty step
 * given to m_setStep means that the sheet is finished.
 */
#include "Mirvel/Accounts/ClaudeAccountSheet.h"

#include "Mirvel/Accounts/SheetLabels.h"
#include "Mirvel/Accounts/TokenSignInModel.h"
#include "Mirvel/Accounts/TokenSignInSheet.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirvel {

using cobaltine::ClaudeAccountError;

namespace {

constexpr int formWidth = 360;

}  // namespace

ClaudeAccountSheet::ClaudeAccountSheet(StepBinding setStep, cobaltine::ClaudeAccountsModel* accounts,
                                       SignInServices services, QWidget* parent)
    : QDialog(parent), m_setStep(std::move(setStep)), m_accounts(accounts), m_services(std::move(services)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Holds the dialog at the layout's size hint: the user cannot drag it larger, and it can grow
    // by itself when an error appears.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    // makeForm adds to m_pages and reads m_services, so both must be set by now.
    m_name = makeForm(QStringLiteral("Cont 2"), QStringLiteral("claude-account-name"), QStringLiteral("Continue"));
    // This title is fixed, while the rename title holds the account's name and is set in showStep.
    m_name.title->setText(QStringLiteral("Name the account"));
    m_rename = makeForm(QStringLiteral("Name"), QStringLiteral("claude-account-rename"), QStringLiteral("Rename"));
    connect(m_name.main, &QPushButton::clicked, this, [this] { perform([this] { return continueToSignIn(); }); });
    connect(m_rename.main, &QPushButton::clicked, this, [this] { perform([this] { return commitRename(); }); });
    setWindowTitle(QStringLiteral("Claude account"));
    // Window modality blocks the parent window, so it is left unset when there is none.
    if (parent) setWindowModality(Qt::WindowModal);
}

// Builds one page and adds it to the stack. The pointers in the returned Form are borrowed: Qt
// parentage owns the widgets.
ClaudeAccountSheet::Form ClaudeAccountSheet::makeForm(const QString& placeholder, const QString& identifier,
                                                      const QString& mainTitle) {
    Form form;
    form.page = new QWidget(m_pages);
    form.page->setFixedWidth(formWidth);
    auto* layout = new QVBoxLayout(form.page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    form.title = SheetLabels::title({}, form.page);
    layout->addWidget(form.title);
    form.field = new QLineEdit(form.page);
    form.field->setPlaceholderText(placeholder);
    form.field->setObjectName(identifier);
    form.field->setAccessibleName(identifier);
    // textEdited fires for typing but not for setText, so filling a field from code leaves m_text
    // alone. Both fields write to the same m_text.
    connect(form.field, &QLineEdit::textEdited, this, [this](const QString& text) { m_text = text; });
    layout->addWidget(form.field);
    form.error = SheetLabels::footnote({}, form.page);
    SheetLabels::makeError(form.error, m_services.error());
    // A hidden label takes no room in the layout; setError shows it when there is a message.
    form.error->hide();
    layout->addWidget(form.error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = SheetLabels::button(QStringLiteral("Cancel"), form.page);
    connect(cancel, &QPushButton::clicked, this, &ClaudeAccountSheet::cancel);
    buttons->addWidget(cancel);
    form.main = SheetLabels::button(mainTitle, form.page);
    buttons->addWidget(form.main);
    layout->addLayout(buttons);
    m_pages->addWidget(form.page);
    return form;
}

void ClaudeAccountSheet::showStep(const Step& step) {
    // A sign-in sheet that is no longer the step goes at once, and its terminal with it.
    if (m_signIn && (step.kind != Step::Kind::signIn || m_signIn->model() != step.model.get())) {
        // The run ends while the old step, and so its model, is still held; m_step is replaced
        // only further down.
        m_signIn->endRun();
        m_pages->removeWidget(m_signIn);
        m_signIn->hide();
        // This may be running inside a call from the sheet, such as its onDone, so it must not be
        // deleted until that call has returned.
        m_signIn->deleteLater();
        m_signIn = nullptr;
    }
    // The copy keeps a share of the model, which the sign-in sheet below is given as a raw
    // pointer.
    m_step = step;
    // A dialog has one default button: Return presses the main button of the form on show, nothing while
    // signing in.
    m_name.main->setDefault(false);
    m_rename.main->setDefault(false);
    if (step.kind == Step::Kind::name) m_name.main->setDefault(true);
    if (step.kind == Step::Kind::rename) m_rename.main->setDefault(true);
    switch (step.kind) {
    case Step::Kind::name:
        // Fills in what m_text holds, so a name already typed survives when this step is shown
        // again.
        m_name.field->setText(m_text);
        m_pages->setCurrentWidget(m_name.page);
        m_name.field->setFocus();
        break;
    case Step::Kind::rename:
        // Set by hand because setText does not emit textEdited; without it commitRename would send
        // an older text if the user changed nothing.
        m_text = step.account.name;
        m_rename.title->setText(QStringLiteral("Rename ") + step.account.name);
        m_rename.field->setText(m_text);
        m_pages->setCurrentWidget(m_rename.page);
        m_rename.field->setFocus();
        break;
    case Step::Kind::signIn:
        // Still set only if it belongs to this very model, so showing the same step twice keeps
        // the sheet and its run. A second model for the same account gets a new sheet.
        if (!m_signIn) {
            m_signIn = new TokenSignInSheet(step.model.get(), m_services, m_pages);
            m_signIn->onDone = [this] { m_setStep(std::nullopt); };
            m_pages->addWidget(m_signIn);
        }
        m_pages->setCurrentWidget(m_signIn);
        break;
    }
    // Shows the stored error again, so a message outlives a change of step until perform clears
    // it.
    setError(m_error);
}

// Clears the old message first, so a success leaves none behind. An empty result means success,
// and then no member is touched after the action, which may have changed the step.
void ClaudeAccountSheet::perform(const std::function<std::optional<ClaudeAccountError>()>& action) {
    setError(std::nullopt);
    if (const std::optional<ClaudeAccountError> error = action()) setError(error->description());
}

std::optional<ClaudeAccountError> ClaudeAccountSheet::continueToSignIn() {
    // The model may have been destroyed while the dialog was open; the click then does nothing.
    if (!m_accounts) return std::nullopt;
    // The model below gets the name that the store returns here, not the raw m_text.
    cobaltine::ClaudeAccountResult<QString> name = m_accounts->store()->validateName(m_text);
    if (!name) return name.error();
    // The account is made only once a token is saved.
    auto model = std::make_shared<TokenSignInModel>(TokenSignInModel::Add{*name}, m_accounts.data());
    m_setStep(Step::signIn(std::move(model)));
    return std::nullopt;
}

std::optional<ClaudeAccountError> ClaudeAccountSheet::commitRename() {
    if (!m_accounts || !m_step) return std::nullopt;
    const std::optional<ClaudeAccountError> error = m_accounts->store()->rename(m_step->account.id, m_text);
    // Reloads after a failure too, so the list shows what the store holds either way. A returned
    // error leaves the step in place for another try.
    m_accounts->reload();
    if (error) return error;
    m_setStep(std::nullopt);
    return std::nullopt;
}

// Writes to both forms, so it need not know which is on show. Whether a value is present decides
// if the label shows, not whether its text is empty.
void ClaudeAccountSheet::setError(std::optional<QString> error) {
    m_error = std::move(error);
    for (const Form* form : {&m_name, &m_rename}) {
        form->error->setText(m_error.value_or(QString()));
        form->error->setVisible(m_error.has_value());
    }
}

void ClaudeAccountSheet::cancel() {
    // m_setStep may delete this dialog, so the pointer is tested before any member is used again.
    QPointer<ClaudeAccountSheet> self(this);
    m_setStep(std::nullopt);
    // Closes the dialog only if the holder has not done so. The base version is named because the
    // override would lead back here.
    if (self && isVisible()) QDialog::reject();
}

// QDialog comes here for Escape and for the window's close button. During sign-in the sheet
// decides how to close.
void ClaudeAccountSheet::reject() {
    if (m_step && m_step->kind == Step::Kind::signIn && m_signIn)
        m_signIn->closeSheet();
    else
        cancel();
}

}  // namespace mirvel
