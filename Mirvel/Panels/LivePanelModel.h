#pragma once

#include "CobaltineKit/Agents/LiveCaptionCache.h"
#include "Mirvel/AppModel/ModelPart.h"
#include "Mirvel/AppModel/OwnedTimer.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

namespace mirvel {

class AppModel;
class FleetState;

// The camera to go back to after the live panel brought one console into view.
struct LiveReturn {
    QUuid workspaceId;
    double zoom = 1;
    QPointF center;

    friend bool operator==(const LiveReturn&, const LiveReturn&) = default;
};

using LiveTasks = QHash<QUuid, QString>;

// The live panel's state in one application model: the console it brought into view and the camera to go back
// to, the task text it shows per console, its periodic refresh and the captions it reads. Whether the panel is
// open stays in the fleet state, which the top bar and the board commands write. A part of every application
// model; main thread. Observed properties notify only when the value changes.
class LivePanelModel : public QObject, public ModelPart {
    Q_OBJECT
public:
    // The factory the shell lists for every application model.
    static std::unique_ptr<ModelPart> make(AppModel& model);

    explicit LivePanelModel(FleetState& fleet, QObject* parent = nullptr);
    ~LivePanelModel() override;

    // Observed. The console the live panel brought into view.
    const std::optional<QUuid>& liveFocus() const { return m_liveFocus; }
    void setLiveFocus(const std::optional<QUuid>& console);
    // Per console, the task text the live panel shows.
    const LiveTasks& liveTasks() const { return m_liveTasks; }
    void setLiveTasks(const LiveTasks& tasks);

    // Plain. The panel's periodic refresh, a child of this object while it runs.
    QTimer* liveTicker() const { return m_liveTicker.get(); }
    void setLiveTicker(QTimer* ticker) { m_liveTicker.adopt(ticker); }
    // Stops the ticker and lets it go (safe from inside its own timeout).
    void cancelLiveTicker() { m_liveTicker.release(); }
    // A ticker that finds another id stops.
    QUuid liveTickerId() const { return m_liveTickerId; }
    void setLiveTickerId(const QUuid& id) { m_liveTickerId = id; }
    cobaltine::LiveCaptionCache& liveCaptions() { return *m_liveCaptions; }
    const std::optional<LiveReturn>& liveReturn() const { return m_liveReturn; }
    void setLiveReturn(const std::optional<LiveReturn>& camera) { m_liveReturn = camera; }

    // The panel's reset: ticker cancelled, panel closed, focus, return point and tasks cleared.
    void reset();

    // Another board shown, or the camera taken by the user: the focus on one console ends.
    void workspaceShown() override;
    void cameraTakenByUser() override;
    void projectClosed() override;

Q_SIGNALS:
    void liveFocusChanged();
    void liveTasksChanged();

private:
    void endFocus();

    FleetState& m_fleet;
    std::optional<QUuid> m_liveFocus;
    LiveTasks m_liveTasks;
    OwnedTimer m_liveTicker{this};
    QUuid m_liveTickerId = QUuid::createUuid();
    std::unique_ptr<cobaltine::LiveCaptionCache> m_liveCaptions;
    std::optional<LiveReturn> m_liveReturn;
};

}  // namespace mirvel
