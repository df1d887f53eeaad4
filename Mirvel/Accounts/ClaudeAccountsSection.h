#pragma once

#include "Mirvel/Accounts/ClaudeAccountSheet.h"

#include "CobaltineKit/Accounts/ClaudeAccount.h"

#include <QColor>
#include <QDateTime>
#include <QGroupBox>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cobaltine {
class ClaudeAccountsModel;
}

namespace mirvel {

// The "Claude accounts" section of the Agents settings: Main and every added account with the age of its
// token, adding, renewing, renaming and removing accounts, the account new consoles use, and warnings about
// an unreadable accounts file or a missing keyring. It asks for the account sheet through its binding and
// follows the accounts model; a failed removal or default change stays on show at its end. Main thread.
class ClaudeAccountsSection : public QGroupBox {
    Q_OBJECT
public:
    static QString unreadableText();
    static inline const QString temporaryText =
        QStringLiteral("No keyring is running — tokens added now last only until Mirvel quits.");
    static inline const QString footnoteText = QStringLiteral(
        "Each account has its own usage limit. When a console reaches its limit, its card offers to continue the "
        "same conversation on another account; Mirvel never switches by itself. Accounts added here can't use "
        "claude.ai connectors or Remote Control.");
    static inline const QString removeInformativeText =
        QStringLiteral("Its token is deleted from this computer; its consoles use Main at their next start.");

    ClaudeAccountsSection(cobaltine::ClaudeAccountsModel* accounts, ClaudeAccountSheet::StepBinding setSheet,
                          QColor errorColour, QWidget* parent = nullptr);

    const std::optional<QString>& error() const { return m_error; }
    QComboBox* picker() const { return m_picker; }

    // "Token saved <date> · renew by <date>", dates abbreviated in the user's locale.
    static QString tokenAgeText(const cobaltine::ClaudeAccount& account);
    // A date without its time, in the locale's long style with the month abbreviated and no weekday.
    static QString abbreviatedDate(const QDateTime& moment, const QLocale& locale = QLocale());

    // "Remove": asks first; the account is removed only when the user chooses "Remove".
    void confirmRemove(const cobaltine::ClaudeAccount& account);

private:
    void rebuild();
    QWidget* accountRow(const cobaltine::ClaudeAccount& account);
    void chooseDefault(int index);
    void setError(const QString& text);

    QPointer<cobaltine::ClaudeAccountsModel> m_accounts;
    ClaudeAccountSheet::StepBinding m_setSheet;
    QColor m_errorColour;
    std::optional<QString> m_error;

    QLabel* m_unreadable;
    QLabel* m_temporary;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_pickerRow;
    QComboBox* m_picker;
    QLabel* m_errorLabel;
};

}  // namespace mirvel
