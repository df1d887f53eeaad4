#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>

#include <time.h>

namespace testsupport {

// The whole file, or empty bytes when it can't be read.
QByteArray readBytes(const QString& path);

// Writes the file whole, making its folder first; fails the current test when it can't.
void writeBytes(const QString& path, const QByteArray& bytes);

// Adds the bytes at the end of the file, making it and its folder first; fails the current test when it can't.
void appendBytes(const QString& path, const QByteArray& bytes);

// Writes a shell script (`body` after a "#!/bin/sh" line) its owner may run: a fake program that tests put
// on a search path. Fails the current test when it can't.
void writeScript(const QString& path, const QByteArray& body);

// Makes each folder, relative to `root`; fails the current test when one can't be made.
void makeFolders(const QString& root, std::initializer_list<const char*> folders);

// When the file was last modified, to the nanosecond; fails the current test when it can't be read.
timespec modifiedAt(const QString& path);

// Sets the file's access and modification times; fails the current test when it can't.
void setModified(const QString& path, const timespec& when);

}  // namespace testsupport
