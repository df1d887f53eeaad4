#pragma once

#include "Mirvel/Accounts/ClaudeAccountSheet.h"
#include "Mirvel/Accounts/SignInServices.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace cobaltine {
class ClaudeAccountsModel;
}

namespace mirvel {

class ClaudeAccountsSection;

// The accounts part of the Agents settings pane: the accounts section, and the account sheet, which it
// presents window-modally exactly while its step is set (a new sheet each time) and removes, with any sign-in
// terminal in it, as soon as the step is cleared. The step starts cleared. Main thread.
class ClaudeAccountsSettings : public QWidget {
    Q_OBJECT
public:
    ClaudeAccountsSettings(cobaltine::ClaudeAccountsModel* accounts, SignInServices services,
                           QWidget* parent = nullptr);
    ~ClaudeAccountsSettings() override;

    const std::optional<ClaudeAccountSheet::Step>& accountSheet() const { return m_step; }
    void setAccountSheet(std::optional<ClaudeAccountSheet::Step> step);

    ClaudeAccountsSection* section() const { return m_section; }
    // The sheet on show, if any.
    ClaudeAccountSheet* sheet() const { return m_sheet; }

private:
    QPointer<cobaltine::ClaudeAccountsModel> m_accounts;
    SignInServices m_services;
    std::optional<ClaudeAccountSheet::Step> m_step;
    ClaudeAccountsSection* m_section;
    QPointer<ClaudeAccountSheet> m_sheet;
};

}  // namespace mirvel
