/*
 * Runs the practice sandbox against real temporary folders: where its base comes from, what
 * create() puts in it, which bases it refuses, and what remove() and the stale sweep delete. Tests
 * that expect a sandbox go through one helper that turns a creation error into a test failure.
 * Permission and age checks set the mode or time of a path first, call the code, then read the
 * disk again. Cases about another user's files need root, because only root can give a file away;
 * they are left out in an ordinary run. Each test builds its own temporary folder, so the tests
 * share no state on disk.
 */
#include "CobaltineKit/Onboarding/PracticeSandbox.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

using SandboxKind = PracticeSandboxError::Kind;

// A fixed environment instead of the process's own, so results don't depend on who runs the tests.
// The same value is expected back, unchanged, as the consoles' base environment.
const Environment kSandboxProcessEnvironment{{"HOME", "/home/ada"}, {"PATH", "/usr/bin:/bin"}};

// The permission bits of a path, links not followed; -1 when it is missing.
int sandboxModeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    // The mask keeps the setuid, setgid and sticky bits as well as the nine permission bits, so an
    // expected 0700 also says that none of those three is set.
    return int(info.st_mode & 07777);
}

// Sets the exact mode whatever the umask is. The assertion returns from this helper only: on
// failure the calling test is marked failed but runs on.
void setSandboxMode(const QString& path, int mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0) << path.toStdString();
}

// Sets when a path was last changed, the link itself for a link.
void setSandboxAge(const QString& path, const QDateTime& now, qint64 ageSeconds) {
    // Whole seconds only: an age of 86,400 gives a time exactly one day before the second that now
    // falls in.
    const qint64 when = now.toSecsSinceEpoch() - ageSeconds;
    // Access and modification time are set alike, with no nanoseconds, so cases one second apart
    // around a limit stay distinct.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// The uid of "nobody", or none when this test may not give files away (it does not run as root).
std::optional<uid_t> sandboxNobodyWhenRoot() {
    // The effective uid decides whether chown to another user is permitted, so callers treat an
    // empty result as "leave that case out".
    if (::geteuid() != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (!entry) return std::nullopt;
    return entry->pw_uid;
}

// Creates a sandbox for tests that expect success. An error is recorded as a failure with its
// text, and a default sandbox is returned, since a function with a return value can't use the
// ASSERT macros; a caller that must stop then checks for an empty root.
PracticeSandbox sandboxCreatedIn(const PracticeSandbox::Base& base) {
    PracticeSandbox::Created made = PracticeSandbox::create(base, kSandboxProcessEnvironment);
    if (const auto* error = std::get_if<PracticeSandboxError>(&made))
        ADD_FAILURE() << error->localizedDescription().toStdString();
    const auto* sandbox = std::get_if<PracticeSandbox>(&made);
    return sandbox ? *sandbox : PracticeSandbox{};
}

}  // namespace

TEST(PracticeSandbox, CreateMakesAPrivateFolderWithTheWholeLayout) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const PracticeSandbox sandbox = sandboxCreatedIn({base.path()});
    // Has to stop the test here: with an empty root the QDir lookups below would resolve against
    // the current directory.
    ASSERT_FALSE(sandbox.root.isEmpty());
    EXPECT_EQ(QFileInfo(sandbox.root).path(), base.path());
    const QString name = QFileInfo(sandbox.root).fileName();
    // Anchored at both ends, so nothing may precede the prefix or follow the identifier. The
    // hexadecimal digits must be upper case, and the prefix is the one the sweep test below uses
    // for folders that may be removed.
    EXPECT_TRUE(QRegularExpression("^Mirvel-practice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_EQ(sandboxModeOf(sandbox.root), 0700);

    struct Case {
        const char* name;
        bool folder;
        const char* content;
        int mode;  // -1: whatever the umask gives
    };
    // One row for each expected path. A null content means the bytes aren't compared, and only the
    // two stubs have a mode that is checked, because they must be executable.
    const Case cases[] = {
        {"data", true, nullptr, -1},
        {"project", true, nullptr, -1},
        {"bin", true, nullptr, -1},
        {"claude/sessions", true, nullptr, -1},
        {"claude/projects", true, nullptr, -1},
        {"codex/sessions", true, nullptr, -1},
        {"project/README.md", false, "# Practice project\n\nNothing here is real.\n", -1},
        {"bin/practice-claude", false, "#!/bin/sh\nexit 0\n", 0755},
        {"bin/practice-codex", false, "#!/bin/sh\nexit 0\n", 0755},
    };
    for (const Case& c : cases) {
        const QString path = QDir(sandbox.root).filePath(QLatin1String(c.name));
        const QFileInfo info(path);
        EXPECT_TRUE(c.folder ? info.isDir() : info.isFile()) << c.name;
        if (c.content) {
            EXPECT_EQ(testsupport::readBytes(path), QByteArray(c.content)) << c.name;
        }
        if (c.mode >= 0) {
            EXPECT_EQ(sandboxModeOf(path), c.mode) << c.name;
        }
    }
    // Hidden entries are asked for too, or a leftover dot file would go unnoticed. QDir sorts by
    // name by default, so the expected list is in alphabetical order.
    EXPECT_EQ(QDir(sandbox.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"bin", "claude", "codex", "data", "project"}))
        << "nothing else, no temporary files left beside the stubs";
    EXPECT_EQ(QDir(sandbox.binFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"practice-claude", "practice-codex"}));
    EXPECT_EQ(sandbox.dataRoot(), sandbox.root + "/data");
    EXPECT_EQ(sandbox.projectPath(), sandbox.root + "/project");
    EXPECT_TRUE(sandbox.contains(sandbox.dataRoot()));
}

// Checks that the paths handed to the consoles lie under the sandbox root, that the socket path is
// empty, and that the hooks which could bring in the user's approval, credential or status line
// give nothing.
TEST(PracticeSandbox, TheConsolesRunOnlyTheStubsWithNothingOfTheUsers) {
    QTemporaryDir base;
    const PracticeSandbox sandbox = sandboxCreatedIn({base.path()});
    const ConsoleEnvironment& env = sandbox.consoleEnvironment;
    const QString root = sandbox.root;
    struct Case {
        const char* name;
        QString actual;
        QString expected;
    };
    const Case cases[] = {
        {"socket", env.socketPath, QString()},
        {"Claude settings", env.claudeSettingsPath, root + "/data/tq-claude-settings.json"},
        {"search path", env.searchPath, root + "/bin"},
        {"Codex sessions", env.codexSessionsRoot, root + "/codex/sessions"},
        {"Claude sessions", env.claudeSessionsDir, root + "/claude/sessions"},
        {"Claude projects", env.claudeProjectsDir, root + "/claude/projects"},
        {"claude", env.claudeBinary, root + "/bin/practice-claude"},
        {"codex", env.codexBinary, root + "/bin/practice-codex"},
    };
    // QString compares null and empty as equal, so the socket row passes for either.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_FALSE(QFile::exists(env.claudeSettingsPath)) << "named, never written";
    EXPECT_EQ(env.baseEnvironment, kSandboxProcessEnvironment);
    EXPECT_EQ(env.resumeFailureWindow, 8.0);
    // The three hooks are called below, so the test stops here if one of them isn't set.
    ASSERT_TRUE(env.allowsAutoApprove && env.claudeCredential && env.ownerStatusLine);
    for (const AgentKind agent : allAgentKinds)
        EXPECT_FALSE(env.allowsAutoApprove(agent)) << rawValue(agent).toStdString();
    // A random identifier belongs to no known console, and the lookup must still answer "removed"
    // instead of finding a credential.
    EXPECT_EQ(env.claudeCredential(QUuid::createUuid()), ClaudeCredentialLookup::removed());
    EXPECT_FALSE(env.ownerStatusLine(sandbox.projectPath()).has_value());
}

TEST(PracticeSandbox, TwoSandboxesAreApartAndRemovingOneLeavesTheOther) {
    QTemporaryDir base;
    const PracticeSandbox first = sandboxCreatedIn({base.path()});
    const PracticeSandbox second = sandboxCreatedIn({base.path()});
    ASSERT_NE(first.root, second.root);
    EXPECT_FALSE(first == second);
    // The second value carries an empty console environment and still compares equal, so equality
    // must not look beyond the root.
    EXPECT_TRUE(first == (PracticeSandbox{first.root, {}})) << "equal by root alone";

    // A link inside is removed, never what it points to.
    QTemporaryDir outside;
    testsupport::writeBytes(outside.filePath("keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(outside.path(), first.projectPath() + "/outside"));
    // No value means success. The link made above sits inside the project folder, so following it
    // while deleting would take keep.txt along.
    EXPECT_EQ(first.remove(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(first.root));
    EXPECT_EQ(testsupport::readBytes(outside.filePath("keep.txt")), "keep");
    // Both sandboxes share one base, so this shows that removal stays inside the first root and
    // leaves the base itself standing.
    EXPECT_TRUE(QFileInfo(second.binFolder() + "/practice-codex").isFile());
    EXPECT_EQ(first.remove(), std::nullopt) << "a sandbox already gone is no failure";
}

// Checks the choice of base folder from an environment passed as an argument, so the process's own
// variables are never changed. A non-empty named folder wins and is marked as given; other choices
// get a subfolder of their own.
TEST(PracticeSandbox, TheBaseComesFromTheEnvironment) {
    const QString uid = QString::number(::geteuid());
    // A real folder is needed because a runtime folder that doesn't exist must be passed over.
    QTemporaryDir runtime;
    const QString run = runtime.path();
    struct Case {
        const char* name;
        Environment environment;
        PracticeSandbox::Base expected;
    };
    // Under a temporary folder the uid is part of the name, since users may share that folder;
    // under the runtime folder it isn't. A trailing slash must not double: run + "/" still gives
    // run + "/mirvel". Relative paths are ignored, so "run" and "tmp" both end at /tmp.
    const Case cases[] = {
        {"named for tests", {{"TQ_PRACTICE_DIR", "/srv/practice"}, {"XDG_RUNTIME_DIR", run}}, {"/srv/practice", true}},
        {"named but empty", {{"TQ_PRACTICE_DIR", ""}, {"XDG_RUNTIME_DIR", run}}, {run + "/mirvel", false}},
        {"runtime folder", {{"XDG_RUNTIME_DIR", run + "/"}}, {run + "/mirvel", false}},
        {"missing runtime folder", {{"XDG_RUNTIME_DIR", run + "/gone"}}, {"/tmp/mirvel-" + uid, false}},
        {"relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, {"/tmp/mirvel-" + uid, false}},
        {"relative temporary folder", {{"TMPDIR", "tmp"}}, {"/tmp/mirvel-" + uid, false}},
        {"temporary folder", {{"TMPDIR", "/var/tmp"}}, {"/var/tmp/mirvel-" + uid, false}},
        {"nothing set", {}, {"/tmp/mirvel-" + uid, false}},
    };
    for (const Case& c : cases) {
        const PracticeSandbox::Base base = PracticeSandbox::baseDirectory(c.environment);
        EXPECT_EQ(base.path, c.expected.path) << c.name;
        EXPECT_EQ(base.asGiven, c.expected.asGiven) << c.name;
    }
}

TEST(PracticeSandbox, AnOwnBaseIsMadePrivateAndAGivenOneIsUsedAsItIs) {
    QTemporaryDir temp;
    struct Case {
        const char* name;
        const char* folder;
        int modeBefore;  // -1: missing
        bool asGiven;
        int modeAfter;
    };
    // A base that isn't given must end at 0700 whether it was missing, 0755 or 0770. A given one
    // keeps its 0755. The last row has a negative mode after, so only the folder's existence is
    // checked, because its mode depends on the umask.
    const Case cases[] = {
        {"missing, made", "made", -1, false, 0700},
        {"open to others, tightened", "open", 0755, false, 0700},
        {"group may write, tightened", "group", 0770, false, 0700},
        {"given, left as it is", "given", 0755, true, 0755},
        {"given and missing, made with its parents", "parent/given", -1, true, -2},
    };
    for (const Case& c : cases) {
        const QString path = temp.filePath(QLatin1String(c.folder));
        if (c.modeBefore >= 0) {
            ASSERT_TRUE(QDir().mkpath(path)) << c.name;
            // Set after mkpath, whose result depends on the umask, so the starting mode is exactly
            // the one in the table.
            setSandboxMode(path, c.modeBefore);
        }
        const PracticeSandbox sandbox = sandboxCreatedIn({path, c.asGiven});
        EXPECT_TRUE(QFileInfo(sandbox.binFolder()).isDir()) << c.name;
        if (c.modeAfter >= 0) {
            EXPECT_EQ(sandboxModeOf(path), c.modeAfter) << c.name;
        } else {
            EXPECT_TRUE(QFileInfo(path).isDir()) << c.name;
        }
    }
}

// For each refused base, create() must return the matching error, and the sweep must leave the
// contents alone. The old sandbox and the 0755 mode are bait: tightening the folder or sweeping it
// would show.
TEST(PracticeSandbox, ABaseThatIsALinkAFileOrAnotherUsersIsNeitherUsedNorChanged) {
    QTemporaryDir temp;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString target = temp.filePath("target");
    testsupport::makeFolders(temp.path(), {"target", "target/Mirvel-practice-OLD"});
    setSandboxMode(target, 0755);
    // Three days old, well past the limit, so only the refusal of the base can keep this folder
    // from being swept.
    setSandboxAge(target + "/Mirvel-practice-OLD", now, 3 * 86'400);
    ASSERT_TRUE(QFile::link(target, temp.filePath("link")));
    testsupport::writeBytes(temp.filePath("file"), "plain");
    const std::optional<uid_t> nobody = sandboxNobodyWhenRoot();
    if (nobody) {
        testsupport::makeFolders(temp.path(), {"theirs", "theirs/Mirvel-practice-OLD"});
        setSandboxMode(temp.filePath("theirs"), 0755);
        setSandboxAge(temp.filePath("theirs/Mirvel-practice-OLD"), now, 3 * 86'400);
        // Done last, once the contents are in place. Only the base changes owner, and a group of
        // -1 leaves the group alone; the old sandbox inside stays ours, so it is the base's owner
        // that must stop the sweep.
        ASSERT_EQ(::chown(QFile::encodeName(temp.filePath("theirs")).constData(), *nobody, gid_t(-1)), 0);
    }
    struct Case {
        const char* name;
        const char* base;
        SandboxKind kind;
        const char* description;
        const char* untouched;  // an old sandbox inside that the sweep leaves; the folder keeps mode 0755
    };
    const Case cases[] = {
        {"link", "link", SandboxKind::baseIsLink, "is a link, not a folder of its own.", "target"},
        {"file", "file", SandboxKind::baseNotFolder, "is not a folder.", nullptr},
        {"another user's", "theirs", SandboxKind::baseNotOurs, "belongs to another user.", "theirs"},
    };
    for (const Case& c : cases) {
        if (c.kind == SandboxKind::baseNotOurs && !nobody) {
            std::cout << "skipped: " << c.name << " (needs root to give a folder away)\n";
            continue;
        }
        const QString base = temp.filePath(QLatin1String(c.base));
        // Called directly, because the helper would report the expected error as a failure.
        const PracticeSandbox::Created made = PracticeSandbox::create({base}, kSandboxProcessEnvironment);
        const auto* error = std::get_if<PracticeSandboxError>(&made);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind, c.kind) << c.name;
        EXPECT_EQ(error->localizedDescription(),
                  QStringLiteral("The practice folder “%1” %2").arg(base, QString::fromUtf8(c.description)))
            << c.name;
        PracticeSandbox::removeStale({base}, now, PracticeSandbox::staleAge);
        if (c.untouched) {
            // For the link row this is the link's target, where any harm from following the link
            // would appear.
            const QString folder = temp.filePath(QLatin1String(c.untouched));
            EXPECT_EQ(sandboxModeOf(folder), 0755) << c.name;
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{"Mirvel-practice-OLD"})
                << c.name << ": nothing made, nothing swept";
        }
    }
    EXPECT_EQ(testsupport::readBytes(temp.filePath("file")), "plain");
}

TEST(PracticeSandbox, TheSweepRemovesOnlyOurOwnSandboxesOlderThanADay) {
    QTemporaryDir temp;
    const QString base = temp.filePath("base");
    const QString keep = temp.filePath("home/keep");
    testsupport::makeFolders(temp.path(), {"base", "home/keep"});
    testsupport::writeBytes(keep + "/notes.txt", "mine");
    // Cut to whole seconds to match the times written to disk. With a fraction left in, the folder
    // aged 86,400 seconds would really be slightly older than a day.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const std::optional<uid_t> nobody = sandboxNobodyWhenRoot();
    struct Case {
        const char* name;
        enum { folder, file, link, theirs } kind;
        qint64 age;
        bool removed;
    };
    // The limit is strict: 86,400 seconds stays and 86,401 goes. The prefix is case-sensitive and
    // includes the final dash, so "Mirvel-practice" and "Mirvel-practiceX" stay. A plain file with
    // the prefix goes like a folder, while a link stays however old it is.
    const Case cases[] = {
        {"Mirvel-practice-OLD", Case::folder, 2 * 86'400, true},
        {"Mirvel-practice-DAY", Case::folder, 86'400, false},
        {"Mirvel-practice-DAY-AND-A-SECOND", Case::folder, 86'401, true},
        {"Mirvel-practice-NEW", Case::folder, 60, false},
        {"Mirvel-practice-FILE", Case::file, 2 * 86'400, true},
        {"mirvel-practice-x", Case::folder, 2 * 86'400, false},
        {"Mirvel-practice", Case::folder, 2 * 86'400, false},
        {"Mirvel-practiceX", Case::folder, 2 * 86'400, false},
        {"Mirvel-practice-LINK", Case::link, 3 * 86'400, false},
        {"Mirvel-practice-THEIRS", Case::theirs, 2 * 86'400, false},
    };
    // The whole table runs twice, since a given base must be swept by the same rules as one of our
    // own.
    for (const bool asGiven : {false, true}) {
        for (const Case& c : cases) {
            const QString path = QDir(base).filePath(QLatin1String(c.name));
            switch (c.kind) {
            case Case::folder:
            case Case::theirs: testsupport::writeBytes(path + "/data/board.json", "{}"); break;
            case Case::file: testsupport::writeBytes(path, "x"); break;
            case Case::link: ASSERT_TRUE(QFile::link(keep, path)); break;
            }
            if (c.kind == Case::theirs && nobody) {
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), *nobody, gid_t(-1)), 0);
            }
            // Comes after the contents are written, because adding an entry to a folder resets its
            // modification time.
            setSandboxAge(path, now, c.age);
        }
        PracticeSandbox::removeStale({base, asGiven}, now, PracticeSandbox::staleAge);
        for (const Case& c : cases) {
            if (c.kind == Case::theirs && !nobody) continue;  // ours, and old: gone like any other
            // QFileInfo::exists follows links, so the link itself is asked about first; a link
            // whose target had gone would otherwise count as removed.
            const bool exists = QFileInfo(QDir(base).filePath(QLatin1String(c.name))).isSymLink() ||
                                QFileInfo::exists(QDir(base).filePath(QLatin1String(c.name)));
            EXPECT_EQ(exists, !c.removed) << c.name << (asGiven ? " (given base)" : " (own base)");
        }
        EXPECT_EQ(testsupport::readBytes(keep + "/notes.txt"), "mine") << "a link's target is never touched";
        // Clears what the first round left, since creating the link again would fail while it
        // still exists. This deletes the base as well, so it is made anew.
        ASSERT_TRUE(QDir(base).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(base));
    }

    // A base that is not there is neither made nor swept.
    const QString missing = temp.filePath("missing");
    PracticeSandbox::removeStale({missing}, now, PracticeSandbox::staleAge);
    EXPECT_FALSE(QFileInfo::exists(missing));
}
