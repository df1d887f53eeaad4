#pragma once

namespace mirvel {

// The model's hold on one console's card on the board (Cards/ implements it); kept in the console's slot
// through a ViewHandle, since the board's scene may delete the card first. Main thread.
class ConsoleCardHandle {
public:
    virtual ~ConsoleCardHandle() = default;

    // Hides the card's notice now, cancelling a pending hide.
    virtual void hideNotice() = 0;
    // The dashed outline that shows the console linked to the orchestrator in link mode.
    virtual void setLinked(bool linked) = 0;
};

}  // namespace mirvel
