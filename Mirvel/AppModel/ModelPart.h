#pragma once

#include "CobaltineKit/Records/ConsoleState.h"

#include <QUuid>

#include <functional>
#include <memory>

namespace mirvel {

class AppModel;

// A feature's model inside one application model: the main window's model and the practice board's each have
// their own, made from the factories the shell lists in AppModelSetup. The model tells its parts of the project's
// life, in the order their factories were listed, at the points where it keeps the fleet in step; every hook does
// nothing unless the part needs it. Main thread.
class ModelPart {
public:
    virtual ~ModelPart() = default;

    // A project was opened: its workspaces loaded, its consoles mounted and started.
    virtual void projectOpened() {}
    // A workspace is shown: after a switch, and once more when a project has opened.
    virtual void workspaceShown() {}
    // A tab was closed: its consoles stopped, its file gone.
    virtual void workspaceClosed(const QUuid& /*workspaceId*/) {}
    // A console's turn ended: working or waiting for the user, then ready.
    virtual void consoleFinished(const QUuid& /*consoleId*/, cobaltine::ConsoleState /*previous*/,
                                 cobaltine::ConsoleState /*now*/) {}
    // The user took the camera: a pan or zoom of theirs, Fit All, Actual Size.
    virtual void cameraTakenByUser() {}
    // The project was closed: every console stopped.
    virtual void projectClosed() {}
};

// Makes one part for a model under construction: the model's own state exists, nothing has started.
using ModelPartFactory = std::function<std::unique_ptr<ModelPart>(AppModel& model)>;

}  // namespace mirvel
