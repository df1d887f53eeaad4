#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace testsupport {

// `xvfb-run -a` takes the first display number without a lock file, so two sessions started at once (ctest -j)
// can pick the same one and a test then talks to the other's server. Each test process starts its search at a
// number of its own.
inline QStringList xvfbRunArguments() {
    const qint64 first = 100 + QCoreApplication::applicationPid() % 20000;
    return {QStringLiteral("-n"), QString::number(first), QStringLiteral("-a"), QStringLiteral("-s"),
            QStringLiteral("-screen 0 1600x1000x24")};
}

}  // namespace testsupport
