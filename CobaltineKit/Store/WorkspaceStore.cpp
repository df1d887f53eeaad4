/*
 * Keeps boards as JSON files in folders named by a hash of the project's path, and the recently
 * opened projects in one list file in the root. The static functions pick that root, renaming a
 * legacy folder if needed, and the store works below it. m_lock guards the file work, m_writerLock
 * the pointer to the queue behind the "Aside" calls. Queued tasks take m_lock themselves, so
 * waiting for the queue has to come before taking it. Files that don't decode are set aside; ones
 * that can't be read stay in place.
 */
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Base/SetAside.h"
#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/SerialQueue.h"
#include "CobaltineKit/Records/StoreCoder.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace cobaltine {

namespace {

const QString kReleaseFolderName = QStringLiteral("Mirvel");
const QString kOtherFolderName = QStringLiteral("Mirvel-dev");
// Tried in this order by resolveRoot: with both present, Plasmor is the one renamed and Cobaltine
// stays where it is.
const QStringList kLegacyFolderNames = {QStringLiteral("Plasmor"), QStringLiteral("Cobaltine")};
const QString kWorkspacesFolder = QStringLiteral("/workspaces/");
// load passes over names that hold this, even when they end in .json, so a copy set aside is not
// taken for a board.
const QString kSetAsideMarker = QStringLiteral(".corrupt-");

QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Files "<name>.json" exactly: "c.JSON" and "notes.txt" are not boards.
bool hasJsonExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The last dot decides, so "a.b.json" passes; an index of 0 or -1 means no name before a dot,
    // which rules out ".json" itself.
    return dot > 0 && QStringView(fileName).mid(dot + 1) == u"json";
}

// Numeric, case-insensitive ordering in the user's language; the C locale would compare code points,
// so it stands in with American English.
QCollator nameCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// An accented letter may be stored as one code point or as a letter plus a combining mark; NFC
// makes both compare equal. Case and trailing slashes still count.
QString samePathKey(const QString& path) { return path.normalized(QString::NormalizationForm_C); }

std::optional<StoreError> writeAtomically(const QString& path, const QByteArray& bytes) {
    if (const auto error = DataFiles::writeAtomically(path, bytes))
        return StoreError(StoreError::Kind::write, path, *error);
    return std::nullopt;
}

}  // namespace

QString WorkspaceStore::bundleIdentifier() { return QStringLiteral(MIRVEL_BUNDLE_ID); }

QString WorkspaceStore::applicationSupportFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString WorkspaceStore::folderName(const std::optional<QString>& bundleId) {
    if (!bundleId) return kOtherFolderName;
    if (*bundleId == releaseBundleId) return kReleaseFolderName;
    if (bundleId->startsWith(releaseBundleId + QLatin1Char('.'))) {
        // The rest keeps its leading dot, which becomes the dash: the release id plus ".beta.two"
        // gives "Mirvel-beta-two". An id that goes on without a dot falls through to "Mirvel-dev".
        QString rest = bundleId->mid(releaseBundleId.size());
        rest.replace(QLatin1Char('.'), QLatin1Char('-'));
        return kReleaseFolderName + rest;
    }
    return kOtherFolderName;
}

QString WorkspaceStore::defaultRoot(const std::optional<QString>& bundleId, const QProcessEnvironment& environment,
                                    const QString& supportFolder) {
    const QString override = environment.value(dataDirVariable);
    if (!override.isEmpty()) {
        if (QDir::isAbsolutePath(override)) return override;
        return QDir::currentPath() + QLatin1Char('/') + override;
    }
    return supportFolder + QLatin1Char('/') + folderName(bundleId);
}

QString WorkspaceStore::resolveRoot(const std::optional<QString>& bundleId, const QProcessEnvironment& environment,
                                    const QString& supportFolder, const ReportAction& report) {
    const QString target = defaultRoot(bundleId, environment, supportFolder);
    // A root given by the variable is taken as it is, and no legacy folder is moved for it.
    if (!environment.value(dataDirVariable).isEmpty()) return target;
    if (bundleId != releaseBundleId) return target;
    if (DataFiles::itemExists(target)) return target;

    for (const QString& name : kLegacyFolderNames) {
        const QString legacy = supportFolder + QLatin1Char('/') + name;
        if (!QFileInfo(legacy).isDir()) continue;
        // One rename of the whole folder; only the first legacy folder found is moved.
        const int error = SetAside::renameNoReplace(legacy, target);
        if (error == 0) return target;
        // The data is still in the old folder, so that path is returned; going on with the target
        // would hide the user's boards for this launch.
        if (report) report(StoreError::fromErrno(StoreError::Kind::move, legacy, error, target));
        return legacy;
    }
    return target;
}

void WorkspaceStore::logLegacyMoveFailure(const StoreError& error) {
    qCCritical(logStorage).noquote() << "Couldn't move the legacy data folder (Plasmor or Cobaltine) to Mirvel; using "
                                        "the old folder for this launch:"
                                     << error.localizedDescription();
}

QString WorkspaceStore::projectHash(const QString& projectPath) {
    const QByteArray digest = QCryptographicHash::hash(projectPath.toUtf8(), QCryptographicHash::Sha256);
    // 8 of the 32 digest bytes give a folder name of 16 hex digits. The path is hashed exactly as
    // given, so callers must spell it the same way each time; changing the hash or its length
    // would lose sight of folders already on disk.
    return QString::fromLatin1(digest.left(8).toHex());
}

WorkspaceStore::WorkspaceStore(const QString& root) : m_root(withoutTrailingSlashes(root)) {}

WorkspaceStore::~WorkspaceStore() {
    // Nothing asked is lost: the list's last writes land before the store goes.
    flushRecentWrites();
}

QString WorkspaceStore::directory(const QString& projectPath) const {
    return m_root + kWorkspacesFolder + projectHash(projectPath);
}

QString WorkspaceStore::socketURL() const { return m_root + QStringLiteral("/run/tq.sock"); }

QString WorkspaceStore::claudeSettingsURL() const { return m_root + QStringLiteral("/tq-claude-settings.json"); }

QString WorkspaceStore::recentProjectsURL() const { return m_root + QLatin1Char('/') + recentProjectsFileName; }

WorkspaceStore::LoadResult WorkspaceStore::load(const QString& projectPath) {
    const QString folder = directory(projectPath);
    LoadResult result;
    std::lock_guard guard(m_lock);

    // A project without a folder yields no entries, and so an empty result rather than an error.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = entries.fileName();
        if (!hasJsonExtension(name) || name.contains(kSetAsideMarker)) continue;
        const DataFiles::ReadResult read = DataFiles::readRegularFile(path);
        if (!read.ok()) continue;  // unreadable: neither loaded nor set aside
        auto workspace = storeDecoder().decode<Workspace>(read.bytes);
        if (workspace) {
            result.workspaces.append(std::move(workspace).value());
            continue;
        }
        qCWarning(logStorage).noquote() << "Setting aside" << path << "-" << workspace.error().message();
        result.quarantined.append(SetAside::move(SetAside::Form::corrupt, path).path);
    }

    const QCollator collator = nameCollator();
    std::stable_sort(result.workspaces.begin(), result.workspaces.end(),
                     [&](const Workspace& a, const Workspace& b) { return collator.compare(a.name, b.name) < 0; });
    return result;
}

std::optional<StoreError> WorkspaceStore::save(const Workspace& workspace) {
    std::lock_guard guard(m_lock);
    Workspace copy = workspace;
    copy.savedAt = QDateTime::currentDateTimeUtc();

    const QString folder = directory(copy.projectPath);
    if (auto error = StoreError::makeFolder(folder)) return error;
    // Has to come before the write below: m_lock keeps this store's other writes out, so no
    // temporary file of its own is in use now.
    removeLeftoversOnce(folder);
    const QString path = folder + QLatin1Char('/') + formatUuid(copy.id) + QStringLiteral(".json");
    auto bytes = storeEncoder().encode(copy);
    if (!bytes) return StoreError::encoding(path, bytes.error());
    return writeAtomically(path, bytes.value());
}

std::optional<StoreError> WorkspaceStore::remove(const QUuid& workspaceId, const QString& projectPath) {
    const QString path = directory(projectPath) + QLatin1Char('/') + formatUuid(workspaceId) + QStringLiteral(".json");
    std::lock_guard guard(m_lock);
    // A board that was never saved has no file; ENOENT means the wanted state already holds.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return std::nullopt;
    return StoreError::fromErrno(StoreError::Kind::remove, path, errno);
}

// Callers hold m_lock, which also guards m_clearedFolders. The root gets the narrow form, for
// temporaries of the list file alone; project folders get the one that covers .json files.
void WorkspaceStore::removeLeftoversOnce(const QString& folder) {
    if (m_clearedFolders.contains(folder)) return;
    m_clearedFolders.insert(folder);
    if (folder == m_root)
        DataFiles::removeLeftoverTemporaries(recentProjectsURL());
    else
        DataFiles::removeLeftoverTemporariesIn(folder, QStringLiteral(".json"));
}

// Callers hold m_lock. The state tells the writer what an empty list can't: a missing or readable
// file may be replaced, an undecodable one must be set aside first, and an unreadable one must not
// be touched.
WorkspaceStore::RecentRead WorkspaceStore::readRecentProjectsLocked() const {
    RecentRead result;
    const DataFiles::ReadResult read = DataFiles::readRegularFile(recentProjectsURL());
    if (!read.ok()) {
        result.state = read.error == ENOENT ? RecentFileState::missing : RecentFileState::unreadable;
        return result;
    }
    auto projects = storeDecoder().decode<QList<RecentProject>>(read.bytes);
    if (!projects) {
        result.state = RecentFileState::undecodable;
        return result;
    }
    result.state = RecentFileState::read;
    result.projects = std::move(projects).value();
    // Newest first whatever the order in the file; noteOpened relies on this when it cuts off the
    // tail.
    std::stable_sort(result.projects.begin(), result.projects.end(),
                     [](const RecentProject& a, const RecentProject& b) { return a.lastOpenedAt > b.lastOpenedAt; });
    return result;
}

QList<RecentProject> WorkspaceStore::recentProjects() {
    // Comes before m_lock is taken: a queued task needs that lock to finish, so waiting while
    // holding it would deadlock.
    flushRecentWrites();
    std::lock_guard guard(m_lock);
    return readRecentProjectsLocked().projects;
}

SerialQueue& WorkspaceStore::recentWriter() {
    std::lock_guard guard(m_writerLock);
    if (!m_recentWriter) m_recentWriter = std::make_unique<SerialQueue>("cobaltine.store.recent");
    return *m_recentWriter;
}

void WorkspaceStore::flushRecentWrites() {
    SerialQueue* writer = nullptr;
    {
        // Held just to read the pointer. Tasks come through here themselves, so keeping it during
        // sync would block the very task being waited for.
        std::lock_guard guard(m_writerLock);
        writer = m_recentWriter.get();
    }
    // On the writer itself this runs inline: a task's own reads see what was written before it.
    if (writer) writer->sync([] {});
}

void WorkspaceStore::noteOpenedAside(const QString& projectPath, const QDateTime& openedAt) {
    // The path and time are copied because the task may outlive the caller's references; `this`
    // stays valid because the destructor waits for the queue.
    recentWriter().async([this, projectPath, openedAt] { noteOpened(projectPath, openedAt); });
}

// Shares the queue with noteOpenedAside, so a noteOpened queued earlier has run by the time this
// looks for its entry.
void WorkspaceStore::setLastWorkspaceIdAside(const QUuid& workspaceId, const QString& projectPath) {
    recentWriter().async([this, workspaceId, projectPath] { setLastWorkspaceId(workspaceId, projectPath); });
}

void WorkspaceStore::writeRecentProjects(const QList<RecentProject>& projects) {
    // Otherwise a task queued earlier could run after this write and change the list given here.
    flushRecentWrites();
    writeRecentProjectsNow(projects);
}

void WorkspaceStore::noteOpened(const QString& projectPath, const QDateTime& openedAt) {
    // A file that cannot be read reads as empty here; the write below then leaves it alone.
    QList<RecentProject> projects = recentProjects();

    const QString key = samePathKey(projectPath);
    const auto isSamePath = [&](const RecentProject& entry) { return samePathKey(entry.path) == key; };
    const auto found = std::find_if(projects.cbegin(), projects.cend(), isSamePath);
    RecentProject entry;
    if (found != projects.cend()) {
        // A known project keeps its lastWorkspaceId and its stored spelling of the path. The copy
        // is taken before removeIf invalidates the iterator.
        entry = *found;
    } else {
        entry.path = projectPath;
    }
    entry.lastOpenedAt = openedAt;
    projects.removeIf(isSamePath);
    projects.prepend(std::move(entry));
    if (projects.size() > maxRecentProjects) projects.resize(maxRecentProjects);
    writeRecentProjectsNow(projects);
}

std::optional<QUuid> WorkspaceStore::lastWorkspaceId(const QString& projectPath) {
    const QList<RecentProject> projects = recentProjects();
    const QString key = samePathKey(projectPath);
    for (const RecentProject& entry : projects)
        if (samePathKey(entry.path) == key) return entry.lastWorkspaceId;
    return std::nullopt;
}

void WorkspaceStore::setLastWorkspaceId(const QUuid& workspaceId, const QString& projectPath) {
    QList<RecentProject> projects = recentProjects();
    const QString key = samePathKey(projectPath);
    for (RecentProject& entry : projects) {
        if (samePathKey(entry.path) != key) continue;
        // An unchanged id costs no rewrite. A project missing from the list is ignored; noteOpened
        // is what adds it.
        if (entry.lastWorkspaceId == workspaceId) return;
        entry.lastWorkspaceId = workspaceId;
        writeRecentProjectsNow(projects);
        return;
    }
}

void WorkspaceStore::writeRecentProjectsNow(const QList<RecentProject>& projects) {
    std::lock_guard guard(m_lock);
    StoreError::makeFolder(m_root);  // a failure shows in the write below
    removeLeftoversOnce(m_root);

    const QString path = recentProjectsURL();
    // The file is looked at again just before it is replaced, because recentProjects hands its
    // callers a bare list, empty for a missing, unreadable or damaged file alike.
    switch (readRecentProjectsLocked().state) {
    case RecentFileState::missing:
    case RecentFileState::read: break;
    case RecentFileState::unreadable:
        qCWarning(logStorage).noquote() << "Not replacing" << path << "- it can't be read";
        return;
    case RecentFileState::undecodable:
        // The damaged list has to be moved before the new one takes its name; if that fails,
        // nothing is written.
        if (!SetAside::move(SetAside::Form::corrupt, path).ok()) {
            qCWarning(logStorage).noquote() << "Not replacing" << path << "- it can't be read and can't be set aside";
            return;
        }
        break;
    }

    auto bytes = storeEncoder().encode(projects);
    if (!bytes) return;
    if (auto error = writeAtomically(path, bytes.value()))
        qCWarning(logStorage).noquote() << error->localizedDescription();
}

}  // namespace cobaltine
