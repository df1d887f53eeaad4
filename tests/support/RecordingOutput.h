#pragma once

#include "CobaltineKit/Console/ConsoleOutput.h"

#include <QByteArray>
#include <QStringList>

#include <mutex>

namespace testsupport {

// A console's terminal that only records: every byte fed to it and every notice it was asked to show. Fed from
// the pseudo-terminal's read thread and read from the test's thread, so it keeps both behind its own lock.
class RecordingOutput : public cobaltine::ConsoleOutput {
public:
    void feed(QByteArrayView bytes) override;
    void printNotice(const QString& text) override;

    QByteArray bytes() const;
    QStringList notices() const;

private:
    mutable std::mutex m_lock;
    QByteArray m_bytes;
    QStringList m_notices;
};

}  // namespace testsupport
