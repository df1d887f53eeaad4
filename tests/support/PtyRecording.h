#pragma once

// A program's output as a pseudo-terminal's reads handed it over, kept in a file so that a test can
// replay it without the program: the recorders write it, the differential test reads it back.

#include <QByteArray>
#include <QString>

#include <vector>

namespace testsupport {

// The folder recordings go to when recording was asked for (MIRVEL_RECORD_SESSIONS), else empty.
QString recordingFolder();

// Writes the reads to `path`: one header line with their sizes, then the bytes; fails the current
// test when it can't.
void saveRecording(const QString& path, const std::vector<QByteArray>& chunks);
// The reads kept in `path`; none when it is missing or its header does not match its bytes.
std::vector<QByteArray> loadRecording(const QString& path);

}  // namespace testsupport
