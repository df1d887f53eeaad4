#pragma once

#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/AppModel/ConsoleCardHandle.h"
#include "Mirvel/AppModel/ViewHandle.h"

#include <QPointer>
#include <QUuid>

#include <memory>

namespace mirvel {

// The live triple of one mounted console, kept by the application model under the console's id: the
// controller (owned here), and the card and its terminal host, which the board owns and the slot only
// points at (the model deletes the card when the console goes). `workspaceId` names the workspace whose consoles list holds the record. Main thread.
struct ConsoleSlot {
    std::shared_ptr<cobaltine::ConsoleController> controller;
    ViewHandle<ConsoleCardHandle> card;
    QPointer<cobaltine::TerminalHost> host;
    QUuid workspaceId;

    // Sends the terminal's grid size to the controller once the card is laid out; nothing while the terminal has
    // no size yet (ConsoleSlot.cpp).
    void layoutAndResize() const;
};

}  // namespace mirvel
