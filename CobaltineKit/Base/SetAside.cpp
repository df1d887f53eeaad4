/*
 * Builds dated names for a file and renames the file to the first free one. The move tries one
 * name after another and goes on only while the rename reports the name as taken; another error
 * ends it. The rename prefers the kernel's exclusive rename and otherwise imitates it with a hard
 * link.
 */
#include "CobaltineKit/Base/SetAside.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine::SetAside {

QString pathFor(Form form, const QString& file, const QDateTime& time, int attempt) {
    const QString stamp = QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    switch (form) {
    case Form::backup: {
        const QString first = file + QStringLiteral(".bak-") + stamp;
        return attempt <= 1 ? first : first + QLatin1Char('-') + QString::number(attempt);
    }
    case Form::corrupt: {
        if (attempt > 1) return {};
        const QFileInfo info(file);
        QString name = info.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot in first place does not start an extension: "prefs.json" becomes "prefs", while
        // ".prefs" stays whole.
        if (dot > 0) name.truncate(dot);
        return info.path() + QLatin1Char('/') + name + QStringLiteral(".corrupt-") + stamp + QStringLiteral(".json");
    }
    }
    return {};
}

MoveResult move(Form form, const QString& file, const QDateTime& time) {
    // Starting from EEXIST lets the loop begin, and it is also the error left standing when the
    // form has no further name.
    MoveResult result{file, EEXIST};
    // Each taken name moves on to the next; the rename itself checks, so a name taken meanwhile is never replaced.
    for (int attempt = 1; result.error == EEXIST; ++attempt) {
        const QString target = pathFor(form, file, time, attempt);
        if (target.isEmpty()) break;
        result.error = renameNoReplace(file, target);
        if (result.ok()) result.path = target;
    }
    return result;
}

int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors are how an unsupported flag or system call shows itself; any other, EEXIST
    // included, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;

    // The file system cannot rename exclusively: a hard link fails on an existing name.
    struct stat info {};
    // lstat looks at a symbolic link itself, so a link to a folder is not taken for a folder.
    if (::lstat(source.constData(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) {
        // Folders cannot be linked; check first and rename.
        if (::lstat(target.constData(), &info) == 0) return EEXIST;
        return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
    }
    if (::link(source.constData(), target.constData()) != 0) return errno;
    if (::unlink(source.constData()) != 0) {
        // Saved before the clean-up below can overwrite errno. Removing the new link leaves the
        // file under its old name alone.
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

}  // namespace cobaltine::SetAside
