/*
 * Holds the live panel's state behind setters that emit only on a real change, and maps
 * application events onto it: a closed project resets everything, while another board or a user's
 * camera move just ends the focus.
 */
#include "Mirvel/Panels/LivePanelModel.h"

#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/FleetState.h"

namespace mirvel {

std::unique_ptr<ModelPart> LivePanelModel::make(AppModel& model) {
    return std::make_unique<LivePanelModel>(model.fleet());
}

LivePanelModel::LivePanelModel(FleetState& fleet, QObject* parent)
    : QObject(parent), m_fleet(fleet), m_liveCaptions(std::make_unique<cobaltine::LiveCaptionCache>()) {}

LivePanelModel::~LivePanelModel() = default;

void LivePanelModel::setLiveFocus(const std::optional<QUuid>& console) {
    if (m_liveFocus == console) return;
    m_liveFocus = console;
    Q_EMIT liveFocusChanged();
}

void LivePanelModel::setLiveTasks(const LiveTasks& tasks) {
    if (m_liveTasks == tasks) return;
    m_liveTasks = tasks;
    Q_EMIT liveTasksChanged();
}

void LivePanelModel::reset() {
    cancelLiveTicker();
    m_fleet.setLiveOpen(false);
    setLiveFocus(std::nullopt);
    setLiveReturn(std::nullopt);
    setLiveTasks({});
}

void LivePanelModel::endFocus() {
    // Cleared first because setLiveFocus may emit, and a directly connected slot then finds no
    // camera to go back to.
    setLiveReturn(std::nullopt);
    setLiveFocus(std::nullopt);
}

void LivePanelModel::workspaceShown() { endFocus(); }

void LivePanelModel::cameraTakenByUser() { endFocus(); }

void LivePanelModel::projectClosed() { reset(); }

}  // namespace mirvel
