#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace cobaltine {
class UserDefaults;
}

namespace mirvel {

class AppModel;
class ComposerRoleChip;
class ComposerSeatTile;

// The small form that composes a new team: a name, a role, 1 to 12 seats (Claude Code, Codex or Terminal) and
// one permission choice for the whole team. A popup frame, 340 wide, shown while the fleet's `composerOpen` is
// true; every showing starts afresh ("Team", General, four Claude Code seats, Default). "Launch" closes it and
// hands the team to `AppModel::launchTeam`; the composer itself creates and keeps nothing. Main thread.
class TeamComposerView : public QFrame {
    Q_OBJECT
public:
    // The permission choice for the whole team, in picker order ("auto" is a C++ keyword).
    enum class Mode { standard, acceptEdits, plan, autoMode, autoApprove };

    static constexpr int composerWidth = 340;
    static constexpr int minSeats = 1;
    static constexpr int maxSeats = 12;
    static inline const QString defaultName = QStringLiteral("Team");
    static inline const QString allowClaudeBypassKey = QStringLiteral("allowClaudeBypass");
    static inline const QString allowCodexYoloKey = QStringLiteral("allowCodexYolo");

    // `defaults`: where the two permission preferences are read; none: the process's one preferences store.
    explicit TeamComposerView(AppModel* model, QWidget* parent = nullptr,
                              std::shared_ptr<cobaltine::UserDefaults> defaults = {});
    ~TeamComposerView() override;

    // Shows a composer for `model` over `window` while the fleet's `composerOpen` stays true: opened when it
    // turns true, closed when it turns false; closing the popup any other way turns it false.
    static void followFleet(AppModel& model, QWidget* window);

    QString name() const;
    cobaltine::TeamRole role() const { return m_role; }
    const QList<cobaltine::AgentKind>& seats() const { return m_seats; }
    Mode mode() const { return m_mode; }

    // The user's choices, as the controls make them.
    void chooseRole(cobaltine::TeamRole role);
    void setSeatCount(int count);
    void cycleSeat(int index);
    void setAllSeats(cobaltine::AgentKind agent);
    void setMode(Mode mode);

    // Default, Accept edits, Plan, Auto; and Bypass / YOLO when either permission preference is on.
    QList<Mode> availableModes() const;
    // One seat per entry with the permission mode the chosen mode gives its agent, preferences read now.
    QList<cobaltine::TeamSeat> teamSeats() const;
    // The Launch button: closes the composer and launches the team on the active workspace.
    void launch();

    static QString label(Mode mode);
    static QString rawValue(Mode mode);
    // The role's colour, fully opaque; amber when its text does not read.
    static QColor roleColour(cobaltine::TeamRole role);

    QLineEdit* nameField() const { return m_nameField; }
    QSpinBox* seatStepper() const { return m_stepper; }
    QComboBox* modePicker() const { return m_modePicker; }
    QPushButton* launchButton() const { return m_launch; }

Q_SIGNALS:
    // After a launch, with what was handed to the model.
    void launched(const QString& name, cobaltine::TeamRole role, const QList<cobaltine::TeamSeat>& seats);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    bool preference(const QString& key) const;
    void buildRoleChips(QGridLayout* grid);
    void rebuildSeatTiles();
    void refreshRoles();
    void refreshModes();
    void refreshLaunch();

    QPointer<AppModel> m_model;
    std::shared_ptr<cobaltine::UserDefaults> m_defaults;
    cobaltine::TeamRole m_role = cobaltine::TeamRole::general;
    QList<cobaltine::AgentKind> m_seats;
    Mode m_mode = Mode::standard;

    QLineEdit* m_nameField;
    QList<ComposerRoleChip*> m_roleChips;
    QSpinBox* m_stepper;
    QGridLayout* m_seatGrid;
    QList<ComposerSeatTile*> m_seatTiles;
    QComboBox* m_modePicker;
    QPushButton* m_launch;
    bool m_refreshingModes = false;
};

}  // namespace mirvel
