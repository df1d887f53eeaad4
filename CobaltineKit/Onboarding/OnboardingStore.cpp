#include "CobaltineKit/Onboarding/OnboardingStore.h"

#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace cobaltine {

namespace {

// Any kind of item counts, a dangling link too.
bool itemExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A missing or unlistable folder lists nothing.
bool hasAnyEntry(const QString& folder) {
    std::error_code error;
    const std::filesystem::directory_iterator entries(QFile::encodeName(folder).toStdString(), error);
    return !error && entries != std::filesystem::directory_iterator();
}

}  // namespace

OnboardingStore::OnboardingStore(QString root) : m_root(std::move(root)) {}

QString OnboardingStore::filePath() const { return m_root + QLatin1Char('/') + fileName; }

OnboardingStore::Loaded OnboardingStore::load() const {
    const QString path = filePath();
    if (itemExists(path)) {
        // A folder, a FIFO or a link to nothing at that name is unreadable, not absent.
        const DataFiles::ReadResult file = DataFiles::readRegularFile(path);
        if (file.ok()) {
            if (auto state = storeDecoder().decode<OnboardingState>(file.bytes)) return {*state, LoadOutcome::read};
        }
        return {OnboardingState::allDone(), LoadOutcome::unreadable};
    }
    if (isExistingUser()) {
        (void)save(OnboardingState::allDone());
        return {OnboardingState::allDone(), LoadOutcome::migratedExistingUser};
    }
    return {OnboardingState::fresh(), LoadOutcome::newUser};
}

std::optional<StoreError> OnboardingStore::save(const OnboardingState& state) const {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(m_root).toStdString(), error);
    if (error)
        return StoreError(StoreError::Kind::createFolder, m_root, QString::fromLocal8Bit(error.message()),
                          error.value());
    const QString path = filePath();
    auto bytes = storeEncoder().encode(state);
    if (!bytes) return StoreError::encoding(path, bytes.error());
    if (const auto failure = DataFiles::writeAtomically(path, *bytes))
        return StoreError(StoreError::Kind::write, path, *failure);
    return std::nullopt;
}

bool OnboardingStore::isExistingUser() const {
    if (itemExists(m_root + QLatin1Char('/') + WorkspaceStore::recentProjectsFileName)) return true;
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
