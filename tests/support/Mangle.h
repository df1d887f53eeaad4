#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace testsupport {

// `bytes` with one to six random edits: a byte overwritten, a few bytes removed, or the rest cut off. For
// tests that feed outside input, mangled, to what reads it.
inline QByteArray mangled(QByteArray bytes, QRandomGenerator& random) {
    const int edits = 1 + random.bounded(6);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const int at = random.bounded(int(bytes.size()));
        switch (random.bounded(3)) {
        case 0: bytes[at] = char(random.bounded(256)); break;
        case 1: bytes.remove(at, 1 + random.bounded(8)); break;
        default: bytes.truncate(at); break;
        }
    }
    return bytes;
}

}  // namespace testsupport
