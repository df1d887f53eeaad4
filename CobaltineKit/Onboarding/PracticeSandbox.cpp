/*
 * Makes, describes and deletes the throw-away folder tree behind the practice board.
 * `baseDirectory` picks the parent folder from environment variables; `create` readies it through
 * `prepareBase`, makes a uniquely named root in it, fills that by `makeFolders` and `writeFile`,
 * and stores the result of `environmentFor` in the value it returns. `remove` deletes one such
 * tree, while `removeStale` finds old ones in the same base by name prefix, owner and age.
 * Failures travel back as `PracticeSandboxError` values that carry the path and errno, and the
 * path methods derive their answers from `root` alone.
 */
#include "CobaltineKit/Onboarding/PracticeSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine {

namespace {

using Kind = PracticeSandboxError::Kind;

const QByteArray kReadme = "# Practice project\n\nNothing here is real.\n";
// Ends at once with status 0, so running a stub does nothing.
const QByteArray kStub = "#!/bin/sh\nexit 0\n";

// Works on the text of the path: a relative one is taken from the current directory and
// "/tmp/a/../b/" becomes "/tmp/b", but links are not resolved.
QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// A caller that has to clean up before calling this must save errno first, since `close` or
// `unlink` may overwrite it.
PracticeSandboxError failure(Kind kind, const QString& path, int errnoValue) {
    return {kind, path, QString::fromLocal8Bit(std::strerror(errnoValue)), errnoValue};
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Makes `path` and the folders above it that are missing; 0 or the errno of the step that failed.
int makeFolders(const QString& path) {
    const QStringList parts = cleanAbsolute(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked;
    for (const QString& part : parts) {
        // "/a/b/c" is walked as "/a", "/a/b", "/a/b/c", one mkdir each, so a missing parent is
        // there before its child.
        walked += QLatin1Char('/') + part;
        // EEXIST also comes back when a plain file holds the name, so it is passed over here and
        // the stat after the loop settles what the last name is.
        if (::mkdir(QFile::encodeName(walked).constData(), 0777) != 0 && errno != EEXIST) return errno;
    }
    struct stat info {};
    // Follows links, so a link to a folder counts as a folder here, unlike in `checkOwnBase`.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The checks a base of the user's own must pass: a real folder (not a link) of this user, closed to group and
// others (tightened through a descriptor that refuses links, so no link swapped in is followed). Answers the
// reason it may not be used; `exists` false (and no reason) when it is missing and not to be made.
std::optional<PracticeSandboxError> checkOwnBase(const QString& path, bool makeMissing, bool* exists) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT) return failure(Kind::checkBase, path, errno);
        if (!makeMissing) {
            *exists = false;
            return std::nullopt;
        }
        // Makes the last folder only; a missing parent is a makeFolder failure. EEXIST means
        // something else made the name since the lstat, and whatever it is must pass the checks
        // below like any other base.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return failure(Kind::makeFolder, path, errno);
        if (::lstat(native.constData(), &info) != 0) return failure(Kind::checkBase, path, errno);
    }
    *exists = true;
    if (S_ISLNK(info.st_mode)) return PracticeSandboxError{Kind::baseIsLink, path, {}, 0};
    if (!S_ISDIR(info.st_mode)) return PracticeSandboxError{Kind::baseNotFolder, path, {}, 0};
    if (info.st_uid != ::geteuid()) return PracticeSandboxError{Kind::baseNotOurs, path, {}, 0};
    // 0750 & 077 is 050, so that folder goes on to be tightened; 0700 gives 0 and is left as it
    // is.
    if ((info.st_mode & 077) == 0) return std::nullopt;
    const Descriptor folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return failure(errno == ELOOP ? Kind::checkBase : Kind::setPermissions, path, errno);
    struct stat opened {};
    if (::fstat(folder.fd, &opened) != 0) return failure(Kind::checkBase, path, errno);
    // The name may lead to another folder than the one lstat saw, so the owner is checked again on
    // the opened folder, the very one fchmod changes.
    if (opened.st_uid != ::geteuid()) return PracticeSandboxError{Kind::baseNotOurs, path, {}, 0};
    if (::fchmod(folder.fd, 0700) != 0) return failure(Kind::setPermissions, path, errno);
    return std::nullopt;
}

// Readies `base` for use; `exists` false (and no error) when there is no base and none was to be made.
std::optional<PracticeSandboxError> prepareBase(const PracticeSandbox::Base& base, bool makeMissing, bool* exists) {
    if (!base.asGiven) return checkOwnBase(base.path, makeMissing, exists);
    *exists = true;
    // Without making anything, a given base is reported as existing unseen; in `removeStale` the
    // open that follows then fails and ends the sweep.
    if (!makeMissing) return std::nullopt;
    if (const int error = makeFolders(base.path)) return failure(Kind::makeFolder, base.path, error);
    return std::nullopt;
}

// Written under a temporary name beside `path` (made with O_EXCL, so nothing there is followed) and renamed into
// place, so no half file is ever seen. Not synced: the folder is thrown away, and one a crash leaves is swept.
std::optional<PracticeSandboxError> writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    const QByteArray target = QFile::encodeName(path);
    // mkstemp replaces the six X's in this buffer, so afterwards it holds the real name that
    // unlink and rename need. Being in the target's own folder keeps the rename within one file
    // system.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failure(Kind::writeFile, path, errno);
    const auto fail = [&](Kind kind) {
        // Saved before close and unlink, which may set errno themselves.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(kind, path, error);
    };
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        // A signal that arrives before any byte is written is no failure; the same rest is tried
        // again. A short write just moves `written` on.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return fail(Kind::writeFile);
        written += count;
    }
    // mkstemp makes the file readable and writable by its owner alone. fchmod sets the wanted mode
    // exactly, with no umask applied, and before the rename, so the file never shows under its
    // final name with the wrong mode.
    if (::fchmod(fd, mode) != 0) return fail(Kind::setPermissions);
    if (::close(fd) != 0) {
        // Doesn't go through `fail`, which would close the descriptor a second time.
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(Kind::writeFile, path, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(Kind::writeFile, path, error);
    }
    return std::nullopt;
}

QDateTime modificationTime(const struct stat& info) {
    // Whole milliseconds: 5 s and 250'000'000 ns give 5250. The seconds are widened to 64 bits
    // before the multiplication so that it can't overflow a narrower time type.
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000,
                                          Qt::UTC);
}

}  // namespace

QString PracticeSandboxError::localizedDescription() const {
    switch (kind) {
    case Kind::baseIsLink:
        return QStringLiteral("The practice folder “%1” is a link, not a folder of its own.").arg(path);
    case Kind::baseNotFolder: return QStringLiteral("The practice folder “%1” is not a folder.").arg(path);
    case Kind::baseNotOurs: return QStringLiteral("The practice folder “%1” belongs to another user.").arg(path);
    // Both values go into one `arg` call, which fills the places in a single pass; with chained
    // calls a "%2" inside the path would be replaced by the reason.
    case Kind::checkBase: return QStringLiteral("The practice folder “%1” couldn't be checked: %2.").arg(path, reason);
    case Kind::makeFolder: return QStringLiteral("The folder “%1” couldn't be made: %2.").arg(path, reason);
    case Kind::writeFile: return QStringLiteral("The file “%1” couldn't be saved: %2.").arg(path, reason);
    case Kind::setPermissions: return QStringLiteral("The permissions of “%1” couldn't be set: %2.").arg(path, reason);
    case Kind::remove: return QStringLiteral("“%1” couldn't be removed: %2.").arg(path, reason);
    }
    // Reached only with a value outside the enum, since each kind returns above.
    return reason;
}

// ---- Paths

QString PracticeSandbox::binFolder() const { return QDir(root).filePath(QStringLiteral("bin")); }

QString PracticeSandbox::dataRoot() const { return QDir(root).filePath(QStringLiteral("data")); }

QString PracticeSandbox::projectPath() const { return QDir(root).filePath(QStringLiteral("project")); }

bool PracticeSandbox::contains(const QString& path) const {
    if (root.isEmpty() || path.isEmpty()) return false;
    const QStringList outer = cleanAbsolute(root).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList inner = cleanAbsolute(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Also keeps `inner[i]` in range below. With root "/tmp/a", the path "/tmp/a/data" has three
    // parts and matches on the first two, while "/tmp" has too few.
    if (inner.size() < outer.size()) return false;
    for (qsizetype i = 0; i < outer.size(); ++i)
        if (outer[i] != inner[i]) return false;
    return true;
}

// Only puts values together and touches no file, so it can be called before the layout exists. For
// the root "/r" the settings path is "/r/data/tq-claude-settings.json".
ConsoleEnvironment PracticeSandbox::environmentFor(const Environment& processEnvironment) const {
    const QDir folder(root);
    ConsoleEnvironment env;
    env.socketPath = QString();
    env.claudeSettingsPath = QDir(dataRoot()).filePath(QStringLiteral("tq-claude-settings.json"));
    env.baseEnvironment = processEnvironment;
    env.searchPath = binFolder();
    env.codexSessionsRoot = folder.filePath(QStringLiteral("codex/sessions"));
    env.claudeSessionsDir = folder.filePath(QStringLiteral("claude/sessions"));
    env.claudeProjectsDir = folder.filePath(QStringLiteral("claude/projects"));
    env.resumeFailureWindow = 8.0;
    // These two names must stay the same as the stubs `create` writes into `binFolder`.
    env.claudeBinary = QDir(binFolder()).filePath(QStringLiteral("practice-claude"));
    env.codexBinary = QDir(binFolder()).filePath(QStringLiteral("practice-codex"));
    env.allowsAutoApprove = ConsoleEnvironment::neverAutoApprove;
    env.claudeCredential = ConsoleEnvironment::credentialAlwaysRemoved;
    env.ownerStatusLine = ConsoleEnvironment::noOwnerStatusLine;
    return env;
}

// ---- Making and removing

PracticeSandbox::Base PracticeSandbox::baseDirectory(const Environment& environment) {
    const QString given = environment.value(QStringLiteral("TQ_PRACTICE_DIR"));
    // Wins over the other variables and is neither cleaned nor checked here; `asGiven` later skips
    // the owner and link checks too.
    if (!given.isEmpty()) return {given, true};
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // An unset variable is not an absolute path, so it falls through to the temporary folder.
    // "/run/user/1000" gives "/run/user/1000/mirvel".
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return {QDir::cleanPath(runtime + QStringLiteral("/mirvel")), false};
    QString temporary = environment.value(QStringLiteral("TMPDIR"));
    if (!QDir::isAbsolutePath(temporary)) temporary = QStringLiteral("/tmp");
    // The user id keeps users apart in a shared folder: user 1000 gets "/tmp/mirvel-1000". Whether
    // the temporary folder exists is not checked here; if it doesn't, `create` fails in mkdir.
    return {QDir::cleanPath(temporary + QStringLiteral("/mirvel-%1").arg(::geteuid())), false};
}

PracticeSandbox::Created PracticeSandbox::create(const Base& base, const Environment& processEnvironment) {
    bool exists = false;
    // Must come first, as the mkdir of the root makes one level only and needs the base in place.
    if (std::optional<PracticeSandboxError> problem = prepareBase(base, true, &exists)) return *problem;
    PracticeSandbox sandbox;
    // `removeStale` finds sandboxes by this prefix, so a root named in another way would never be
    // swept.
    sandbox.root = QDir(base.path).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // A name that exists, whoever made it, is never taken over.
    if (::mkdir(QFile::encodeName(sandbox.root).constData(), 0700) != 0)
        return failure(Kind::makeFolder, sandbox.root, errno);
    const QDir root(sandbox.root);
    // "claude/sessions" brings its parent "claude" with it. These folders get 0777 less the umask,
    // but the root's 0700 already keeps other users from reaching them.
    for (const char* folder : {"data", "project", "bin", "claude/sessions", "claude/projects", "codex/sessions"}) {
        const QString path = root.filePath(QLatin1String(folder));
        if (const int error = makeFolders(path)) return failure(Kind::makeFolder, path, error);
    }
    if (auto problem = writeFile(QDir(sandbox.projectPath()).filePath(QStringLiteral("README.md")), kReadme, 0644))
        return *problem;
    for (const char* stub : {"practice-claude", "practice-codex"})
        if (auto problem = writeFile(QDir(sandbox.binFolder()).filePath(QLatin1String(stub)), kStub, 0755))
            return *problem;
    sandbox.consoleEnvironment = sandbox.environmentFor(processEnvironment);
    return sandbox;
}

std::optional<PracticeSandboxError> PracticeSandbox::remove() const {
    // A value that was never given a root has nothing to delete.
    if (root.isEmpty()) return std::nullopt;
    std::error_code error;
    // Removes a link found inside, never what it points to.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(root).toStdString()), error);
    // The `error_code` form of remove_all reports here instead of throwing, and a path that is
    // already gone sets no error.
    if (error) return PracticeSandboxError{Kind::remove, root, QString::fromStdString(error.message()), error.value()};
    return std::nullopt;
}

void PracticeSandbox::removeStale(const Base& base, const QDateTime& now, std::chrono::duration<double> maxAge) {
    bool exists = false;
    // A base that may not be used and one that is missing end the sweep alike.
    if (prepareBase(base, false, &exists) || !exists) return;
    const QByteArray native = QFile::encodeName(base.path);
    // The user's own base was just checked to be no link and must still be none when opened; a
    // given base may be a link.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (base.asGiven ? 0 : O_NOFOLLOW);
    const int opened = ::open(native.constData(), flags);
    if (opened < 0) return;
    // On success the listing owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* listing = ::fdopendir(opened);
    if (!listing) {
        ::close(opened);
        return;
    }
    const int folder = ::dirfd(listing);
    const QByteArray prefixBytes = QFile::encodeName(prefix);
    // Names are gathered first and deleted after the listing is closed, because changing a folder
    // while readdir walks it leaves open which entries it returns.
    QList<QByteArray> stale;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefixBytes)) continue;
        struct stat info {};
        // Looks the name up in the opened folder, and at a link itself rather than its target. An
        // entry that has gone meanwhile is skipped.
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // Positive for a change before `now`. A time in the future gives a negative age, so with a
        // `maxAge` of zero or more that entry stays.
        const double age = double(modificationTime(info).msecsTo(now)) / 1000.0;
        // Strictly older: with a `maxAge` of 86,400 s, an age of 90,000 s goes and one of exactly
        // 86,400 s stays. Plain files under the prefix count as well as folders.
        if (age > maxAge.count()) stale.append(name);
    }
    ::closedir(listing);
    for (const QByteArray& name : std::as_const(stale)) {
        // A fresh error for each name, never looked at, so one failed removal doesn't keep the
        // others from being tried.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path((native + '/' + name).toStdString()), ignored);
    }
}

}  // namespace cobaltine
