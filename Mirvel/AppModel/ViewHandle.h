#pragma once

#include <QObject>
#include <QPointer>

namespace mirvel {

// How the model holds a view it reaches through an interface (a team frame, an orchestrator card): the
// interface pointer, valid only while the view itself is alive, since the board's scene may delete its items
// first. Main thread, like the views.
template <typename Handle>
class ViewHandle {
public:
    ViewHandle() = default;
    // `view` is a QObject that implements `Handle`.
    template <typename View>
    explicit ViewHandle(View* view) : m_object(view), m_handle(view) {}

    // The interface, or null once the view is gone.
    Handle* get() const { return m_object ? m_handle : nullptr; }
    Handle* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    QObject* object() const { return m_object.data(); }

    friend bool operator==(const ViewHandle& a, const ViewHandle& b) { return a.get() == b.get(); }

private:
    QPointer<QObject> m_object;
    Handle* m_handle = nullptr;
};

}  // namespace mirvel
