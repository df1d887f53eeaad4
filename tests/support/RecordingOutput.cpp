#include "support/RecordingOutput.h"

namespace testsupport {

void RecordingOutput::feed(QByteArrayView bytes) { threadSafeFeed()(bytes); }

RecordingOutput::Feed RecordingOutput::threadSafeFeed() {
    return [record = m_record](QByteArrayView bytes) {
        std::lock_guard guard(record->lock);
        record->bytes.append(bytes);
    };
}

void RecordingOutput::printNotice(const QString& text) {
    std::lock_guard guard(m_record->lock);
    m_record->notices << text;
}

QByteArray RecordingOutput::bytes() const {
    std::lock_guard guard(m_record->lock);
    return m_record->bytes;
}

QStringList RecordingOutput::notices() const {
    std::lock_guard guard(m_record->lock);
    return m_record->notices;
}

}  // namespace testsupport
