#pragma once

#include "CobaltineKit/Board/FleetMember.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace mirvel {

class AppModel;
class OrchestratorRing;

// The body of an orchestrator card: the ring and title with "w/n working", the link and remove buttons, the
// link-mode hint, the linked members with their states, the last five log lines, "Thinking…", a pending
// confirmation and the input line. It reads everything from the model and redraws when the fleet state or the
// theme changes; its only own state is the text being typed. Hosted on the card; main thread.
class OrchestratorCardBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int logLines = 5;

    OrchestratorCardBody(AppModel& model, const QUuid& orchestrator, QWidget* parent = nullptr);
    ~OrchestratorCardBody() override;

    // Reads the model again.
    void refresh();
    void applyTheme();

    // The status word and dot colour of a linked member.
    static QString statusWord(const cobaltine::FleetMember& member);

    // What tests and the card look at.
    OrchestratorRing* ring() const { return m_ring; }
    QLabel* title() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }
    QPushButton* linkButton() const { return m_link; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* hint() const { return m_hint; }
    QLabel* emptyMembers() const { return m_empty; }
    QScrollArea* memberList() const { return m_members; }
    // The member rows' labels: name, agent and status word of each, in order.
    QList<QStringList> memberRows() const;
    const QList<QLabel*>& logLabels() const { return m_logLabels; }
    QWidget* thinkingRow() const { return m_thinking; }
    QFrame* confirmBox() const { return m_confirmBox; }
    QLineEdit* input() const { return m_input; }
    QPushButton* sendButton() const { return m_send; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildMembers(QVBoxLayout* column);
    void buildLog(QVBoxLayout* column);
    void buildStatus(QVBoxLayout* column);
    void buildInput(QVBoxLayout* column);
    void refreshHeader(int working, int linked);
    void refreshMembers(const QList<cobaltine::FleetMember>& members);
    void refreshLog();
    void refreshConfirm();
    void refreshSend();
    void submit();
    void toggleLinking();

    QPointer<AppModel> m_model;
    QUuid m_orchestrator;
    QWidget* m_content = nullptr;
    OrchestratorRing* m_ring = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_link = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_members = nullptr;
    QWidget* m_memberColumn = nullptr;
    QWidget* m_divider = nullptr;
    QList<QLabel*> m_logLabels;
    QWidget* m_thinking = nullptr;
    QFrame* m_confirmBox = nullptr;
    QLabel* m_confirmSummary = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
    std::optional<bool> m_sendEnabled;
    QList<QStringList> m_rows;
};

}  // namespace mirvel
