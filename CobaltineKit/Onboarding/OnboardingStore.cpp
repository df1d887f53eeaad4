/*
 * Loads and saves the onboarding state and decides what a start without a readable file means.
 * load() clears leftovers, tries the file, and only when nothing is at its path asks
 * isExistingUser(); it returns the state with an outcome. load() and save() don't call the two log
 * functions, so reporting is up to their caller.
 */
#include "CobaltineKit/Onboarding/OnboardingStore.h"

#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace cobaltine {

namespace {

// A missing or unlistable folder lists nothing.
bool hasAnyEntry(const QString& folder) {
    // With an error code the iterator reports a failure instead of throwing. A default-made
    // iterator is the end, so the comparison asks whether there is a first entry without walking
    // the whole folder.
    std::error_code error;
    const std::filesystem::directory_iterator entries(QFile::encodeName(folder).toStdString(), error);
    return !error && entries != std::filesystem::directory_iterator();
}

}  // namespace

OnboardingStore::OnboardingStore(QString root) : m_root(std::move(root)) {}

QString OnboardingStore::filePath() const { return m_root + QLatin1Char('/') + fileName; }

OnboardingStore::Loaded OnboardingStore::load() const {
    const QString path = filePath();
    // Loaded once at start, before any save: no write of the file can be running.
    DataFiles::removeLeftoverTemporaries(path);
    // Any kind of item counts: a folder, a FIFO or a link to nothing at that name is unreadable, not absent.
    if (DataFiles::itemExists(path)) {
        const DataFiles::ReadResult file = DataFiles::readRegularFile(path);
        if (file.ok()) {
            // Bytes that don't decode fall through to the return below, just like a file that
            // couldn't be read.
            if (auto state = storeDecoder().decode<OnboardingState>(file.bytes)) return {*state, LoadOutcome::read};
        }
        return {OnboardingState::allDone(), LoadOutcome::unreadable};
    }
    // Reached only when nothing is at the file's path. Once the save here succeeds, the next start
    // finds the file and takes the read branch.
    if (isExistingUser()) {
        (void)save(OnboardingState::allDone());
        return {OnboardingState::allDone(), LoadOutcome::migratedExistingUser};
    }
    return {OnboardingState::fresh(), LoadOutcome::newUser};
}

std::optional<StoreError> OnboardingStore::save(const OnboardingState& state) const {
    // The folder comes first because the write needs it. This error names the folder, the later
    // ones the file.
    if (const int error = DataFiles::makePrivateFolder(m_root))
        return StoreError::fromErrno(StoreError::Kind::createFolder, m_root, error);
    const QString path = filePath();
    // Encoded in full before the file is touched, so a state that can't be encoded leaves the old
    // file as it was.
    auto bytes = storeEncoder().encode(state);
    if (!bytes) return StoreError::encoding(path, bytes.error());
    if (const auto failure = DataFiles::writeAtomically(path, *bytes))
        return StoreError(StoreError::Kind::write, path, *failure);
    return std::nullopt;
}

bool OnboardingStore::isExistingUser() const {
    // One sign is enough, so the workspaces folder is listed only when this file is absent.
    if (DataFiles::itemExists(m_root + QLatin1Char('/') + WorkspaceStore::recentProjectsFileName)) return true;
    return hasAnyEntry(m_root + QStringLiteral("/workspaces"));
}

void OnboardingStore::logLoadOutcome(LoadOutcome outcome) {
    if (outcome == LoadOutcome::unreadable)
        qCCritical(logStorage, "onboarding.json can't be read; the wizard stays off and every tip counts as shown");
}

void OnboardingStore::logSaveFailure(const StoreError& error) {
    qCCritical(logStorage, "Couldn't save onboarding.json: %s", qUtf8Printable(error.localizedDescription()));
}

}  // namespace cobaltine
