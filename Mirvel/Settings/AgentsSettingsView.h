#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace mirvel {

// The Agents pane of the settings window: a grouped form whose first section is the Claude accounts (built by
// the shell from the accounts feature and handed in); the pane's other sections follow it. Main thread.
class AgentsSettingsView : public QScrollArea {
    Q_OBJECT
public:
    explicit AgentsSettingsView(QWidget* accountsSection, QWidget* parent = nullptr);

    QWidget* accountsSection() const { return m_accountsSection; }
    // Adds a section below the ones already there.
    void addSection(QWidget* section);

private:
    QWidget* m_accountsSection;
    QVBoxLayout* m_sections;
};

}  // namespace mirvel
