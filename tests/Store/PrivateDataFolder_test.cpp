/*
 * Checks how PrivateDataFolder::prepare creates a data folder or tightens an existing one, judged
 * by the permission bits left on disk. The tests build a tree with known open modes, call prepare
 * once and compare every mode with the expected one. Folders should end at 0700 and recognised
 * files at 0600, while links, their targets, FIFOs, unrelated files and entries of another owner
 * keep their modes. prepare returns 0 on success and an errno value otherwise.
 */
#include "CobaltineKit/Store/PrivateDataFolder.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

// lstat reports on a link itself instead of its target. The mask keeps the setuid, setgid and
// sticky bits, so a stray one would show up as a mismatch. A failed call gives 0, which matches no
// mode expected below.
mode_t privateModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// chmod sets the exact bits whatever the umask is, unlike the mode given when a file is created.
void setPrivateTestMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

void linkForPrivacyTest(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

}  // namespace

TEST(PrivateDataFolder, AMissingFolderIsMadeForItsOwnerOnly) {
    QTemporaryDir dir;
    // With this umask a folder made with the usual 0777 would end up as 0755, so 0700 shows that
    // prepare restricts the mode itself. The umask belongs to the whole process and is put back
    // right after the call.
    const mode_t umaskBefore = ::umask(022);
    EXPECT_EQ(PrivateDataFolder::prepare(dir.filePath("share/Mirvel")), 0);
    ::umask(umaskBefore);
    // The parent did not exist either, and it is made just as private as the folder asked for.
    EXPECT_EQ(privateModeOf(dir.filePath("share")), 0700u);
    EXPECT_EQ(privateModeOf(dir.filePath("share/Mirvel")), 0700u);
    // A file in its place is no folder.
    testsupport::writeBytes(dir.filePath("file"), "x");
    EXPECT_EQ(PrivateDataFolder::prepare(dir.filePath("file")), ENOTDIR);
}

TEST(PrivateDataFolder, AnOpenFolderIsTightenedOnlyWhereItIsOursAndNoLinkIsFollowed) {
    QTemporaryDir dir;
    const QString root = dir.filePath("Mirvel");
    const QString outside = dir.filePath("outside");
    struct Entry {
        const char* path;  // below the root
        mode_t before;
        mode_t after;
    };
    // The empty path stands for the root itself. Folders come before the entries inside them, as
    // the loop below creates them in this order.
    const Entry ours[] = {
        {"", 0755, 0700},
        {"projects.json", 0644, 0600},
        {"presets.json", 0664, 0600},
        {"claude-accounts.json.bak-20240101-000000", 0644, 0600},
        {"workspaces", 0755, 0700},
        {"workspaces/0123456789abcdef", 0775, 0700},
        {"workspaces/0123456789abcdef/3F2504E0-4F89-11D3-9A0C-0305E82C3301.json", 0644, 0600},
        {"workspaces/0123456789abcdef/Old.corrupt-20240101-000000.json", 0666, 0600},
        // Not a file Mirvel writes.
        {"notes.txt", 0644, 0644},
        {"run", 0700, 0700},
    };
    for (const Entry& entry : ours) {
        const QString path = root + "/" + entry.path;
        // Uses contains for ".json" because a backup name such as
        // "claude-accounts.json.bak-20240101-000000" does not end with it but must still become a
        // file.
        if (QString(entry.path).contains(".json") || QString(entry.path).endsWith(".txt"))
            testsupport::writeBytes(path, "{}");
        else
            ASSERT_TRUE(QDir().mkpath(path));
    }
    // Links to someone else's things, in the data folder's and a project folder's places.
    testsupport::writeBytes(outside + "/usage.json", "{}");
    testsupport::writeBytes(outside + "/board.json", "{}");
    // Three places are covered: a file link in the root, a folder link where a project folder
    // would be, and a file link inside a real project folder.
    linkForPrivacyTest(outside + "/usage.json", root + "/usage.json");
    linkForPrivacyTest(outside, root + "/workspaces/fedcba9876543210");
    linkForPrivacyTest(outside + "/board.json", root + "/workspaces/0123456789abcdef/Linked.json");
    // The name ends in .json, but this is not a regular file, so its mode has to stay.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/fifo.json").constData(), 0644), 0);
    // Modes are set only once the whole tree exists, since creation is subject to the umask: 0664
    // under umask 022 would come out as 0644.
    for (const Entry& entry : ours) setPrivateTestMode(root + "/" + entry.path, entry.before);
    setPrivateTestMode(outside, 0755);
    setPrivateTestMode(outside + "/usage.json", 0644);
    setPrivateTestMode(outside + "/board.json", 0644);
    setPrivateTestMode(root + "/fifo.json", 0644);
    // Things of another owner (only root can make them).
    const bool asRoot = ::geteuid() == 0;
    const QString foreignFolder = root + "/workspaces/aaaaaaaaaaaaaaaa";
    const QString foreignFile = root + "/tq-claude-settings.json";
    if (asRoot) {
        testsupport::writeBytes(foreignFolder + "/B.json", "{}");
        testsupport::writeBytes(foreignFile, "{}");
        setPrivateTestMode(foreignFolder, 0755);
        setPrivateTestMode(foreignFolder + "/B.json", 0644);
        setPrivateTestMode(foreignFile, 0644);
        // Only the folder changes hands; B.json in it still belongs to the test's user. Its
        // unchanged 0644 therefore shows that prepare does not descend into the folder, not that
        // it looked at the file's owner.
        ASSERT_EQ(::chown(QFile::encodeName(foreignFolder).constData(), 4242, 4242), 0);
        ASSERT_EQ(::chown(QFile::encodeName(foreignFile).constData(), 4242, 4242), 0);
    }

    EXPECT_EQ(PrivateDataFolder::prepare(root), 0);

    for (const Entry& entry : ours) EXPECT_EQ(privateModeOf(root + "/" + entry.path), entry.after) << entry.path;
    EXPECT_EQ(privateModeOf(outside), 0755u);
    EXPECT_EQ(privateModeOf(outside + "/usage.json"), 0644u);
    EXPECT_EQ(privateModeOf(outside + "/board.json"), 0644u);
    EXPECT_EQ(privateModeOf(root + "/fifo.json"), 0644u);
    if (asRoot) {
        EXPECT_EQ(privateModeOf(foreignFolder), 0755u);
        EXPECT_EQ(privateModeOf(foreignFolder + "/B.json"), 0644u) << "nothing below another owner's folder";
        EXPECT_EQ(privateModeOf(foreignFile), 0644u);
    }
}

TEST(PrivateDataFolder, ADataFolderThatIsALinkIsLeftAsItIs) {
    QTemporaryDir dir;
    const QString real = dir.filePath("elsewhere");
    testsupport::writeBytes(real + "/projects.json", "[]");
    setPrivateTestMode(real, 0755);
    setPrivateTestMode(real + "/projects.json", 0644);
    linkForPrivacyTest(real, dir.filePath("Mirvel"));
    // A link in the data folder's place counts as success, not as an error, but neither the target
    // folder nor the files in it are tightened.
    EXPECT_EQ(PrivateDataFolder::prepare(dir.filePath("Mirvel")), 0);
    EXPECT_EQ(privateModeOf(real), 0755u);
    EXPECT_EQ(privateModeOf(real + "/projects.json"), 0644u);
}
