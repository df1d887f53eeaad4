#pragma once

#include "CobaltineKit/Console/ConsoleEnvironment.h"
#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace cobaltine {

// Why a practice sandbox could not be made or removed, or why its base folder is not used.
struct PracticeSandboxError {
    enum class Kind {
        baseIsLink,      // the base's name holds a symbolic link
        baseNotFolder,   // the base's name holds something other than a folder
        baseNotOurs,     // the base folder belongs to another user: never changed, never used
        checkBase,       // the base could not be looked at; `reason` says why
        makeFolder,      // a folder could not be made
        writeFile,       // a file could not be written
        setPermissions,  // a mode could not be set
        remove,          // the sandbox could not be removed
    };

    Kind kind = Kind::makeFolder;
    QString path;
    QString reason;  // the system's text (strerror); empty for the base checks
    int errnoValue = 0;

    // One sentence for the notice after "Couldn't open the practice board: ", e.g. "The folder “/…/data”
    // couldn't be made: No space left on device."
    QString localizedDescription() const;

    friend bool operator==(const PracticeSandboxError&, const PracticeSandboxError&) = default;
};

// The throw-away folder behind the practice board: "Mirvel-practice-<UUID>" holding the practice board's
// data folder, its project, a "bin" folder with the two stub agents its consoles are started as, and empty
// Claude Code and Codex folders. A plain value, copied freely and equal by `root`; the folder belongs to the
// practice session that made it. Made, removed and swept on the main thread (the onboarding layer); the
// application model built with one reads `root`, `binFolder` and `consoleEnvironment`.
struct PracticeSandbox {
    // Where sandboxes are made and swept. A base of this user's own (the default) is made 0700 when missing,
    // used only while it is a real folder of this user (checked with lstat, never through a link) and tightened
    // to 0700 when group or others may enter; one named by TQ_PRACTICE_DIR is used as given.
    struct Base {
        QString path;
        bool asGiven = false;

        friend bool operator==(const Base&, const Base&) = default;
    };
    using Created = std::variant<PracticeSandbox, PracticeSandboxError>;

    static inline const QString prefix = QStringLiteral("Mirvel-practice-");
    // How old a sandbox left behind must be before the start-up sweep removes it.
    static constexpr std::chrono::seconds staleAge{86'400};

    QString root;
    // What every console of the practice board is started with (`environmentFor` of the process environment).
    ConsoleEnvironment consoleEnvironment;

    // `root`/bin, the consoles' whole search path.
    QString binFolder() const;
    // `root`/data, the practice board's data folder.
    QString dataRoot() const;
    // `root`/project, the practice project.
    QString projectPath() const;
    // Whether `path` is `root` or lies inside it, compared folder by folder on the cleaned absolute paths
    // ("/tmp/a" does not contain "/tmp/ab").
    bool contains(const QString& path) const;

    // No hook relay, Claude settings named in the data folder (never written), only `binFolder` to search, the
    // stub agents as the programs, the sandbox's own session folders, no auto-approval, no Claude token, no
    // status line of the user's; `processEnvironment` as the children's environment.
    ConsoleEnvironment environmentFor(const Environment& processEnvironment) const;

    // TQ_PRACTICE_DIR when set and not empty (as given); else "$XDG_RUNTIME_DIR/mirvel" when that names a folder
    // by an absolute path; else "mirvel-<uid>" in TMPDIR (when absolute) or "/tmp".
    static Base baseDirectory(const Environment& environment);

    // Makes a new sandbox in `base` (mkdir 0700, failing on a name that exists) with its whole layout, in order:
    // data, project, bin, claude/sessions, claude/projects, codex/sessions, project/README.md and the two stubs
    // (mode 0755). The first failure is returned; what was made stays for a later sweep.
    static Created create(const Base& base, const Environment& processEnvironment);

    // Deletes `root` with everything in it, never following a link; a sandbox already gone is no failure.
    std::optional<PracticeSandboxError> remove() const;

    // Deletes the entries of `base` named with `prefix` whose last change lies more than `maxAge` before `now`.
    // Links and entries of another user are never touched; a base that may not be used, an unreadable entry or
    // a failed removal only means that nothing or that entry goes. Reports nothing.
    static void removeStale(const Base& base, const QDateTime& now, std::chrono::duration<double> maxAge);

    friend bool operator==(const PracticeSandbox& a, const PracticeSandbox& b) { return a.root == b.root; }
};

}  // namespace cobaltine
