#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>

namespace cobaltine {

// A bounded plain-text tail of everything a console printed, with escape sequences and control
// bytes removed. Fed on the pseudo-terminal's read queue, read on the main thread.
class OutputWatcher {
public:
    // Characters kept between two `take()` calls (UTF-16 units; a surrogate pair is never cut).
    static constexpr qsizetype capacity = 16384;
    // The longest unfinished sequence carried over to the next chunk.
    static constexpr qsizetype carryCapacity = 4096;

    void feed(QByteArrayView chunk);
    // The text collected since the previous call.
    QString take();
    std::int64_t receivedBytes() const;

    // The plain text of complete output; an unfinished sequence at the end is dropped.
    static QString plainText(QByteArrayView bytes);

private:
    mutable std::mutex m_lock;
    QString m_pending;
    std::int64_t m_received = 0;
    QByteArray m_carry;
};

}  // namespace cobaltine
