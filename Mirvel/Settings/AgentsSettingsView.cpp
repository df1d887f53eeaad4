#include "Mirvel/Settings/AgentsSettingsView.h"

#include <QVBoxLayout>

namespace mirvel {

AgentsSettingsView::AgentsSettingsView(QWidget* accountsSection, QWidget* parent)
    : QScrollArea(parent), m_accountsSection(accountsSection) {
    setObjectName(QStringLiteral("settings-agents"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(this);
    m_sections = new QVBoxLayout(form);
    m_sections->setContentsMargins(20, 20, 20, 20);
    m_sections->setSpacing(16);
    m_sections->addStretch(1);
    setWidget(form);
    addSection(accountsSection);
}

void AgentsSettingsView::addSection(QWidget* section) {
    if (!section) return;
    m_sections->insertWidget(m_sections->count() - 1, section);
}

}  // namespace mirvel
