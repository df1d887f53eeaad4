#pragma once

#include "Mirvel/Accounts/SignInServices.h"

#include "CobaltineKit/Accounts/ClaudeAccount.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace cobaltine {
class ClaudeAccountError;
class ClaudeAccountsModel;
}  // namespace cobaltine

namespace mirvel {

class TokenSignInModel;
class TokenSignInSheet;

// The Claude account sheet: a window-modal dialog whose page follows a step: naming a new account, renaming
// one, or signing in (the token sign-in sheet). Escape is Cancel and, on the name and rename pages, Return
// presses the main button; on the sign-in page Return presses nothing. It changes the step only through its
// binding, and whoever holds the step shows it again with `show(step)`. Main thread.
class ClaudeAccountSheet : public QDialog {
    Q_OBJECT
public:
    struct Step {
        enum class Kind { signIn, rename, name };
        Kind kind = Kind::name;
        std::shared_ptr<TokenSignInModel> model;  // signIn
        cobaltine::ClaudeAccount account;         // rename

        static Step name() { return {}; }
        static Step rename(cobaltine::ClaudeAccount account) { return {Kind::rename, {}, std::move(account)}; }
        static Step signIn(std::shared_ptr<TokenSignInModel> model) { return {Kind::signIn, std::move(model), {}}; }
    };
    using StepBinding = std::function<void(std::optional<Step>)>;

    ClaudeAccountSheet(StepBinding setStep, cobaltine::ClaudeAccountsModel* accounts, SignInServices services,
                       QWidget* parent = nullptr);

    // Shows the page of `step`; a sign-in model it has not shown yet gets a new token sign-in sheet.
    void showStep(const Step& step);

    const QString& text() const { return m_text; }
    const std::optional<QString>& error() const { return m_error; }
    TokenSignInSheet* signInSheet() const { return m_signIn; }

    // Escape: Cancel, or the sign-in sheet's own button.
    void reject() override;

private:
    struct Form {
        QWidget* page = nullptr;
        QLabel* title = nullptr;
        QLineEdit* field = nullptr;
        QLabel* error = nullptr;
        QPushButton* main = nullptr;
    };

    Form makeForm(const QString& placeholder, const QString& identifier, const QString& mainTitle);
    // Runs a main button's action: its error shows under the field and the step stays.
    void perform(const std::function<std::optional<cobaltine::ClaudeAccountError>()>& action);
    std::optional<cobaltine::ClaudeAccountError> continueToSignIn();
    std::optional<cobaltine::ClaudeAccountError> commitRename();
    void setError(std::optional<QString> error);
    void cancel();

    StepBinding m_setStep;
    QPointer<cobaltine::ClaudeAccountsModel> m_accounts;
    SignInServices m_services;
    std::optional<Step> m_step;
    QString m_text;
    std::optional<QString> m_error;

    QStackedWidget* m_pages;
    Form m_name;
    Form m_rename;
    TokenSignInSheet* m_signIn = nullptr;
};

}  // namespace mirvel
