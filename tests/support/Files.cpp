/*
 * File helpers for tests that report failures through GoogleTest instead of return codes. The
 * write helpers share writeWith, which creates missing parent folders first, and the two time
 * helpers read and set modification times through POSIX calls.
 */
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport {

namespace {

// A failed ASSERT leaves only this function, so a caller that must stop has to check for it.
void writeWith(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

}  // namespace

// An unreadable file and an empty one both give an empty array.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    writeWith(path, bytes, QIODevice::WriteOnly | QIODevice::Truncate);
}

void appendBytes(const QString& path, const QByteArray& bytes) {
    writeWith(path, bytes, QIODevice::WriteOnly | QIODevice::Append);
}

void writeScript(const QString& path, const QByteArray& body) {
    // Stops here if the write failed, so permissions are never changed on a script that was not
    // written.
    ASSERT_NO_FATAL_FAILURE(writeBytes(path, "#!/bin/sh\n" + body));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner)) << path.toStdString();
}

void makeFolders(const QString& root, std::initializer_list<const char*> folders) {
    for (const char* folder : folders) ASSERT_TRUE(QDir(root).mkpath(QLatin1String(folder))) << folder;
}

timespec modifiedAt(const QString& path) {
    struct stat info {};
    // EXPECT, because ASSERT cannot be used in a function that returns a value; on failure the
    // zeroed time is returned.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mtim;
}

void setModified(const QString& path, const timespec& when) {
    // Access time first, then modification time; both are set.
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

}  // namespace testsupport
