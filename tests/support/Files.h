#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// The whole file, or empty bytes when it can't be read.
QByteArray readBytes(const QString& path);

// Writes the file whole, making its folder first; fails the current test when it can't.
void writeBytes(const QString& path, const QByteArray& bytes);

}  // namespace testsupport
