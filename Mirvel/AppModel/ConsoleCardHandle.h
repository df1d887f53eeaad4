#pragma once

#include <QString>

#include <functional>

namespace mirvel {

// The model's hold on one console's card on the board (Cards/ implements it); kept in the console's slot
// through a ViewHandle, since the board's scene may delete the card first. Main thread.
class ConsoleCardHandle {
public:
    virtual ~ConsoleCardHandle() = default;

    // Hides the card's notice now, cancelling a pending hide.
    virtual void hideNotice() = 0;

    // ---- Notices and the resume question of a restored console
    virtual void showNotice(const QString& text, double seconds) { (void)text, (void)seconds; }
    // The card's "Resume last conversation?" toast; its buttons call back (weakly held by the caller).
    virtual void showResumeToast(std::function<void()> accept, std::function<void()> dismiss) {
        (void)accept, (void)dismiss;
    }
    virtual void hideResumeToast() {}
    virtual void setName(const QString& name) { (void)name; }
};

}  // namespace mirvel
