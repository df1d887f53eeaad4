#pragma once

#include "CobaltineKit/Records/RecentProject.h"
#include "CobaltineKit/Store/StoreError.h"
#include "CobaltineKit/Records/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace cobaltine {

class SerialQueue;

// The application's data folder and the boards in it:
//
//     projects.json                    recently opened projects, most recent first (20 at most)
//     workspaces/<H>/<ID>.json         one board; H = hash of its project path, ID = upper-case UUID
//     workspaces/<H>/<name>.corrupt-<yyyyMMdd-HHmmss>.json   a board file that could not be read, set aside
//     run/tq.sock                      the hook relay socket
//     tq-claude-settings.json          the generated Claude Code settings
//
// One store per data folder, shared by all callers; any thread may call it. Every file access takes
// the store's lock; operations that only compute paths do not. Damaged files are set aside, never
// overwritten, and every write replaces its file atomically.
class WorkspaceStore {
public:
    struct LoadResult {
        QList<Workspace> workspaces;  // every file that decoded, sorted by name
        QStringList quarantined;      // files that did not: the set-aside path, or the old one if the rename failed
    };

    using ReportAction = std::function<void(const StoreError&)>;

    static inline const QString dataDirVariable = QStringLiteral("TQ_DATA_DIR");
    static inline const QString releaseBundleId = QStringLiteral("com.ferrolumine.Mirvel");
    static inline const QString recentProjectsFileName = QStringLiteral("projects.json");
    static constexpr qsizetype maxRecentProjects = 20;

    // The build's bundle identifier: "com.ferrolumine.Mirvel" for releases, "com.ferrolumine.Mirvel.dev" otherwise.
    static QString bundleIdentifier();
    // $XDG_DATA_HOME, else ~/.local/share: the folder that holds the data folder.
    static QString applicationSupportFolder();

    // "Mirvel" for the release identifier, "Mirvel-<rest with dots as dashes>" for identifiers that extend
    // it by a dot, "Mirvel-dev" for anything else or none.
    static QString folderName(const std::optional<QString>& bundleId);
    // TQ_DATA_DIR when set and not empty (a relative path taken from the working folder), else
    // `supportFolder`/folderName. Touches no file.
    static QString defaultRoot(const std::optional<QString>& bundleId, const QProcessEnvironment& environment,
                               const QString& supportFolder);
    // The data folder for this launch. A release build without TQ_DATA_DIR whose folder does not exist
    // yet moves an older product's folder ("Plasmor", else "Cobaltine", under `supportFolder`) into
    // place once; if that move fails, `report` gets the error and the old folder is used this time.
    static QString resolveRoot(const std::optional<QString>& bundleId, const QProcessEnvironment& environment,
                               const QString& supportFolder, const ReportAction& report);
    // The application's report action: logs the failed move at error level.
    static void logLegacyMoveFailure(const StoreError& error);

    // First 8 bytes of the SHA-256 of the path's UTF-8, as 16 lower-case hex digits. The path is
    // hashed exactly as given: "/a/b" and "/a/b/" are different projects.
    static QString projectHash(const QString& projectPath);

    // Creates no folder. A trailing "/" of `root` is dropped.
    explicit WorkspaceStore(const QString& root);
    WorkspaceStore(const WorkspaceStore&) = delete;
    WorkspaceStore& operator=(const WorkspaceStore&) = delete;

    const QString& root() const { return m_root; }
    QString directory(const QString& projectPath) const;  // root/workspaces/<hash>
    QString socketURL() const;                            // root/run/tq.sock
    QString claudeSettingsURL() const;                    // root/tq-claude-settings.json
    QString recentProjectsURL() const;                    // root/projects.json

    // Every readable board of the project. Files ending in ".json" that do not decode are set aside;
    // unreadable ones are skipped; earlier set-aside files are left alone. Never fails.
    LoadResult load(const QString& projectPath);

    // Writes a copy of `workspace`, its savedAt set to now, to directory(its projectPath)/<ID>.json,
    // replacing the old file atomically: a failed or interrupted save leaves the previous file whole.
    std::optional<StoreError> save(const Workspace& workspace);

    // Removes the board's file. A file that is already gone counts as removed.
    std::optional<StoreError> remove(const QUuid& workspaceId, const QString& projectPath);

    // Most recently opened first; empty when the file is missing, unreadable or does not decode.
    QList<RecentProject> recentProjects();
    // Moves the project to the front of the list (keeping what it remembers) and keeps the 20 most recent.
    void noteOpened(const QString& projectPath, const QDateTime& openedAt);
    std::optional<QUuid> lastWorkspaceId(const QString& projectPath);
    // Remembers the board shown last for a project already in the list; never adds a project.
    void setLastWorkspaceId(const QUuid& workspaceId, const QString& projectPath);
    // The same two written aside, on the store's writer thread (the writes sync to disk, which a project being
    // opened need not wait for): the call returns at once, every read or write of the list waits for the
    // writes asked before it, and the store waits for all of them before it goes.
    void noteOpenedAside(const QString& projectPath, const QDateTime& openedAt);
    void setLastWorkspaceIdAside(const QUuid& workspaceId, const QString& projectPath);
    // Replaces "projects.json". Nothing is reported. An existing file that cannot be read is left
    // untouched and nothing is written; one that reads but does not decode is set aside first.
    void writeRecentProjects(const QList<RecentProject>& projects);
    // Waits until the list writes asked so far have landed.
    void flushRecentWrites();

    ~WorkspaceStore();

private:
    enum class RecentFileState { missing, read, unreadable, undecodable };
    struct RecentRead {
        QList<RecentProject> projects;
        RecentFileState state = RecentFileState::missing;
    };
    RecentRead readRecentProjectsLocked() const;
    void writeRecentProjectsNow(const QList<RecentProject>& projects);
    // The writer thread's queue, made on the first list write.
    SerialQueue& recentWriter();
    // Before this store's first write into `folder`: the temporaries a killed save left there go. Under m_lock.
    void removeLeftoversOnce(const QString& folder);

    const QString m_root;
    std::mutex m_lock;
    QSet<QString> m_clearedFolders;  // under m_lock
    std::mutex m_writerLock;
    std::unique_ptr<SerialQueue> m_recentWriter;  // under m_writerLock
};

}  // namespace cobaltine
