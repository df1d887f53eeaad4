/*
 * Checks how a file is moved out of the way under a time-stamped name, first the naming alone and
 * then real moves in temporary folders. A backup tries numbered names until one is free, while a
 * corrupt file has a single name and stays where it is if that is taken. A fixed time makes the
 * names predictable. Distinct contents in the moved file and in those already there show which one
 * ended up where.
 */
#include "CobaltineKit/Base/SetAside.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

using namespace cobaltine;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

constexpr SetAside::Form backup = SetAside::Form::backup;
constexpr SetAside::Form corrupt = SetAside::Form::corrupt;

// A local time; its stamp is "20250102-030405".
const QDateTime kTime(QDate(2025, 1, 2), QTime(3, 4, 5));

}  // namespace

// A backup appends to the whole file name and adds the attempt number from the second try on. The
// corrupt form puts its stamp in place of the last extension and ends in .json, even for a file
// that had none, such as "projects". An empty path means there is no further name to try.
TEST(SetAside, NamesFollowEachFilesOwnForm) {
    struct Case {
        const char* name;
        SetAside::Form form;
        const char* file;
        int attempt;
        const char* expected;
    };
    const Case cases[] = {
        {"backup keeps the whole name", backup, "/d/presets.json", 1, "/d/presets.json.bak-20250102-030405"},
        {"backup numbers the second try", backup, "/d/preferences.json", 2,
         "/d/preferences.json.bak-20250102-030405-2"},
        {"backup numbers later tries", backup, "/d/presets.json", 12, "/d/presets.json.bak-20250102-030405-12"},
        {"corrupt drops the extension", corrupt, "/d/b.json", 1, "/d/b.corrupt-20250102-030405.json"},
        {"corrupt drops only the last extension", corrupt, "/d/a.b.json", 1, "/d/a.b.corrupt-20250102-030405.json"},
        {"corrupt of a name without extension", corrupt, "/d/projects", 1, "/d/projects.corrupt-20250102-030405.json"},
        {"corrupt of a dot file keeps its name", corrupt, "/d/.hidden", 1, "/d/.hidden.corrupt-20250102-030405.json"},
        {"corrupt has one name only", corrupt, "/d/b.json", 2, ""},
    };
    // Each case runs with the local time and with the same instant in UTC. On a machine whose zone
    // is UTC the two checks coincide.
    for (const Case& c : cases) {
        EXPECT_EQ(SetAside::pathFor(c.form, QString::fromUtf8(c.file), kTime, c.attempt), QString::fromUtf8(c.expected))
            << c.name;
        // The stamp is local time whatever zone the time is given in.
        EXPECT_EQ(SetAside::pathFor(c.form, QString::fromUtf8(c.file), kTime.toUTC(), c.attempt),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(SetAside, MovesToTheFirstFreeNameAndNeverReplacesOne) {
    // Three ways a name can be taken. A dangling link is the subtle one: an existence check
    // follows the link and reports nothing there, yet the name is in use.
    enum class Holder { file, danglingLink, folder };
    struct Taken {
        const char* name;
        Holder holder;
    };
    struct Case {
        const char* name;
        SetAside::Form form;
        bool present;
        std::vector<Taken> taken;
        const char* expected;  // the new name; none when the file stays
        // An errno value, 0 for success. ENOENT means there was no file to move, EEXIST that the
        // single corrupt name was taken.
        int error;
    };
    const char* first = "f.json.bak-20250102-030405";
    const char* second = "f.json.bak-20250102-030405-2";
    const char* corrupted = "f.corrupt-20250102-030405.json";
    // With a link on the first backup name and a folder on the second, the move has to pass both
    // and end at -3.
    const Case cases[] = {
        {"backup to a free name", backup, true, {}, first, 0},
        {"backup past a taken name", backup, true, {{first, Holder::file}}, second, 0},
        {"backup past a dangling link and a folder",
         backup,
         true,
         {{first, Holder::danglingLink}, {second, Holder::folder}},
         "f.json.bak-20250102-030405-3",
         0},
        {"backup of a missing file", backup, false, {}, nullptr, ENOENT},
        {"corrupt to a free name", corrupt, true, {}, corrupted, 0},
        {"corrupt onto a taken name stays", corrupt, true, {{corrupted, Holder::file}}, nullptr, EEXIST},
        {"corrupt onto a dangling link stays", corrupt, true, {{corrupted, Holder::danglingLink}}, nullptr, EEXIST},
        {"corrupt of a missing file", corrupt, false, {}, nullptr, ENOENT},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps one case's files from taking names in the next; it is
        // removed at the end of the iteration.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath("f.json");
        // Target of the dangling links. It is never created here, so its existence later would
        // mean something wrote through a link.
        const QString nowhere = dir.filePath("nowhere");
        if (c.present) writeBytes(file, "damaged");
        for (const Taken& taken : c.taken) {
            const QString path = dir.filePath(QString::fromUtf8(taken.name));
            switch (taken.holder) {
            case Holder::file: writeBytes(path, "earlier"); break;
            case Holder::danglingLink: ASSERT_TRUE(QFile::link(nowhere, path)) << c.name; break;
            case Holder::folder: ASSERT_TRUE(QDir().mkdir(path)) << c.name; break;
            }
        }

        const SetAside::MoveResult moved = SetAside::move(c.form, file, kTime);
        EXPECT_EQ(moved.error, c.error) << c.name;
        EXPECT_EQ(moved.ok(), c.error == 0) << c.name;
        // A failed move reports the original path, so the caller still knows where the file is.
        const QString expected = c.expected ? dir.filePath(QString::fromUtf8(c.expected)) : file;
        EXPECT_EQ(moved.path, expected) << c.name;
        // For a missing source both sides are empty.
        EXPECT_EQ(readBytes(expected), c.present ? QByteArray("damaged") : QByteArray()) << c.name;
        // The old name remains only if there was a file and it had to stay; after a successful
        // move it must be gone, not copied.
        EXPECT_EQ(QFileInfo::exists(file), c.present && !c.expected) << c.name;
        // Whatever held a name must be as it was: same contents, still a folder, or still a link.
        for (const Taken& taken : c.taken) {
            const QFileInfo info(dir.filePath(QString::fromUtf8(taken.name)));
            switch (taken.holder) {
            case Holder::file: EXPECT_EQ(readBytes(info.filePath()), "earlier") << c.name; break;
            case Holder::danglingLink:
                EXPECT_TRUE(info.isSymLink()) << c.name;
                // A link that doesn't exist is one whose target is missing, so the link is still
                // dangling.
                EXPECT_FALSE(info.exists()) << c.name;
                break;
            case Holder::folder: EXPECT_TRUE(info.isDir()) << c.name; break;
            }
        }
        EXPECT_FALSE(QFileInfo::exists(nowhere)) << c.name;
    }
}
