/*
 * Checks where private run folders are created, what mode and name they get, and that they vanish
 * with their contents. A scoped helper swaps the runtime folder variable for each test and puts
 * the old value back. The last test covers the removal function on its own, including a link that
 * leads outside.
 */
#include "CobaltineKit/Agents/RunFolder.h"

#include "support/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cobaltine;

namespace {

// Sets XDG_RUNTIME_DIR (or unsets it for a null value) for one scope.
class RuntimeDir {
public:
    // Null and empty differ here: a null value unsets the variable, while an empty one sets it to
    // an empty string, which the cases below test separately.
    explicit RuntimeDir(const QByteArray& value) : m_old(qgetenv("XDG_RUNTIME_DIR")) {
        if (value.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", value);
    }
    ~RuntimeDir() {
        // A null old value means the variable was not set before, so it is removed again and not
        // left behind as empty.
        if (m_old.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_old);
    }

private:
    QByteArray m_old;
};

TEST(RunFolder, LiesInTheRuntimeFolderWhenThereIsOne) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    struct Case {
        const char* name;
        QByteArray variable;
        QString parent;
    };
    // Only an absolute path to an existing folder is used, with any trailing slash dropped. The
    // other values lead to the temporary folder.
    const QList<Case> cases{
        {"runtime folder", QFile::encodeName(runtime.path()), runtime.path()},
        {"runtime folder with a trailing slash", QFile::encodeName(runtime.path() + "/"), runtime.path()},
        {"unset", QByteArray(), QDir::tempPath()},
        {"empty", QByteArray(""), QDir::tempPath()},
        {"relative", QByteArray("run/user"), QDir::tempPath()},
        {"missing", QFile::encodeName(runtime.path() + "/gone"), QDir::tempPath()},
    };
    for (const Case& c : cases) {
        const RuntimeDir scope(c.variable);
        EXPECT_EQ(RunFolder::parentFolder(), c.parent) << c.name;
    }
}

TEST(RunFolder, IsPrivateNewAndGoneWithEverythingInIt) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const RuntimeDir scope(QFile::encodeName(runtime.path()));
    const mode_t oldMask = ::umask(0777);  // the mode is 0700 whatever the umask
    QString path;
    {
        // The umask belongs to the whole process and is restored right after creation; left at
        // 0777, it would strip the permissions from the files written below.
        RunFolder folder = RunFolder::create("mirvel-test-");
        ::umask(oldMask);
        ASSERT_TRUE(folder.isCreated());
        path = folder.path();
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(QFileInfo(path).path(), runtime.path());
        EXPECT_TRUE(name.startsWith("mirvel-test-"));
        // The prefix is 12 characters long, so the rest of the name must be a UUID, written in
        // upper case.
        EXPECT_FALSE(QUuid::fromString(name.mid(12)).isNull()) << name.toStdString();
        EXPECT_EQ(name.mid(12), name.mid(12).toUpper());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        // A nested file makes the folder non-empty, so its removal has to be recursive.
        testsupport::writeBytes(folder.file("deep/inner.json"), "{}");

        RunFolder moved = std::move(folder);  // the moved-from value removes nothing
        EXPECT_TRUE(QFileInfo(path).isDir());
        // The second folder is a temporary that ends with this statement. The check for an empty
        // runtime folder further down therefore covers it as well.
        EXPECT_NE(RunFolder::create("mirvel-test-").path(), path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
}

TEST(RunFolder, RemoveItemQuietlyTakesFilesFoldersAndNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
    const QString folder = dir.filePath("f");
    const QString outside = dir.filePath("outside");
    testsupport::writeBytes(file, "x");
    testsupport::writeBytes(folder + "/g/h.txt", "x");
    testsupport::writeBytes(outside + "/kept.txt", "x");
    // The link points to a folder with a file in it, so a removal that descended through links
    // would delete that file.
    ASSERT_TRUE(QFile::link(outside, folder + "/link"));
    removeItemQuietly(file);
    removeItemQuietly(folder);
    removeItemQuietly(dir.filePath("never-there"));
    removeItemQuietly(QString());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside + "/kept.txt"));  // a link inside is removed, not followed
}

}  // namespace
