#pragma once

#include "CobaltineKit/Console/ConsoleOutput.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <mutex>

namespace testsupport {

// A console's terminal that only records: every byte fed to it and every notice it was asked to show. Fed from
// the pseudo-terminal's read thread and read from the test's thread, so it keeps both behind its own lock, in a
// record that its thread-safe feed shares.
class RecordingOutput : public cobaltine::ConsoleOutput {
public:
    void feed(QByteArrayView bytes) override;
    void printNotice(const QString& text) override;
    Feed threadSafeFeed() override;

    QByteArray bytes() const;
    QStringList notices() const;

private:
    struct Record {
        mutable std::mutex lock;
        QByteArray bytes;
        QStringList notices;
    };
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
};

}  // namespace testsupport
