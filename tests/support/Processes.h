#pragma once

#include <QMap>
#include <QString>

class QProcess;

namespace testsupport {

// The state letter of a process in /proc ('S' sleeping, 'T' stopped, 'Z' a zombie…), or '?' when there is
// no such process.
char processState(int pid);

// Whether a process whose command line contains `marker` runs (as `pgrep -f` sees it).
bool commandLineRuns(const QString& marker);

// Starts this test program again in `process`, running only the tests `filter` names, with `variables` added
// to this process's environment: for tests that need a second process of the same program (the test it
// runs skips itself unless one of those variables is set).
void startThisProgram(QProcess& process, const QString& filter, const QMap<QString, QString>& variables);

}  // namespace testsupport
