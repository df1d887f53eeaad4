/*
 * Turns a step value into a sheet on screen. The section and the open sheet both hand their next
 * step to setAccountSheet, which stores it and then creates, updates or drops the sheet to match,
 * so m_step and m_sheet change together.
 */
#include "Mirvel/Accounts/ClaudeAccountsSettings.h"

#include "Mirvel/Accounts/ClaudeAccountsSection.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

#include <QVBoxLayout>

namespace mirvel {

ClaudeAccountsSettings::ClaudeAccountsSettings(cobaltine::ClaudeAccountsModel* accounts, SignInServices services,
                                               QWidget* parent)
    : QWidget(parent), m_accounts(accounts), m_services(std::move(services)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_section = new ClaudeAccountsSection(
        accounts, [this](std::optional<ClaudeAccountSheet::Step> step) { setAccountSheet(std::move(step)); },
        m_services.error(), this);
    layout->addWidget(m_section);
}

// The sheet's callbacks use m_step and m_sheet, so it is deleted while they still exist; left as a
// child, it would go only in the QWidget destructor, after them.
ClaudeAccountsSettings::~ClaudeAccountsSettings() { delete m_sheet.data(); }

void ClaudeAccountsSettings::setAccountSheet(std::optional<ClaudeAccountSheet::Step> step) {
    m_step = std::move(step);
    if (!m_step) {
        if (ClaudeAccountSheet* sheet = m_sheet.data()) {
            // Cleared before hiding, so a finished signal from this sheet fails the comparison
            // below and can't re-enter. Deletion is deferred because the sheet's own callback may
            // be running.
            m_sheet.clear();
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    if (!m_sheet) {
        m_sheet = new ClaudeAccountSheet(
            [this](std::optional<ClaudeAccountSheet::Step> next) { setAccountSheet(std::move(next)); }, m_accounts,
            m_services, this);
        // Closed by other means than its own buttons: the step is cleared all the same.
        connect(m_sheet, &QDialog::finished, this, [this, sheet = m_sheet] {
            if (sheet && sheet == m_sheet) setAccountSheet(std::nullopt);
        });
    }
    m_sheet->showStep(*m_step);
    if (!m_sheet->isVisible()) m_sheet->open();
}

}  // namespace mirvel
