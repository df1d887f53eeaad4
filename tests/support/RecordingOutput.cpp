/*
 * Appends output and notices under one mutex and hands out copies taken under it, so a reader's
 * copy stays unchanged while feeding goes on.
 */
#include "support/RecordingOutput.h"

namespace testsupport {

void RecordingOutput::feed(QByteArrayView bytes) {
    std::lock_guard guard(m_lock);
    m_bytes.append(bytes);
}

void RecordingOutput::printNotice(const QString& text) {
    std::lock_guard guard(m_lock);
    m_notices << text;
}

QByteArray RecordingOutput::bytes() const {
    std::lock_guard guard(m_lock);
    return m_bytes;
}

QStringList RecordingOutput::notices() const {
    std::lock_guard guard(m_lock);
    return m_notices;
}

}  // namespace testsupport
