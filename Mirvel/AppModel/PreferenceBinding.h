#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace mirvel {

// A two-way binding to one preference of the theme store: reading gives the current value, writing changes
// it through the store (saved, compared first), and `observe` calls back after every change of the
// preferences. Settings controls and the theme tiles are bound this way. Main thread.
template <typename T>
class PreferenceBinding {
public:
    using Observe = std::function<QMetaObject::Connection(QObject* context, std::function<void()> changed)>;

    PreferenceBinding(std::function<T()> read, std::function<void(const T&)> write, Observe observe)
        : m_read(std::move(read)), m_write(std::move(write)), m_observe(std::move(observe)) {}

    T value() const { return m_read(); }
    void set(const T& value) const { m_write(value); }
    // `changed` runs on `context`'s thread while `context` lives.
    QMetaObject::Connection observe(QObject* context, std::function<void()> changed) const {
        return m_observe ? m_observe(context, std::move(changed)) : QMetaObject::Connection();
    }

private:
    std::function<T()> m_read;
    std::function<void(const T&)> m_write;
    Observe m_observe;
};

}  // namespace mirvel
