#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace testsupport {

// Puts an environment variable back as it was (set to its old value, or unset) when the guard goes, so that a
// test may change it freely.
class EnvGuard {
public:
    explicit EnvGuard(const char* name)
        : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvGuard() {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* m_name;
    bool m_set;
    QByteArray m_value;
};

}  // namespace testsupport
