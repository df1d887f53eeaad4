#pragma once

#include "CobaltineKit/Onboarding/OnboardingState.h"
#include "CobaltineKit/Store/StoreError.h"

#include <QString>

#include <optional>

namespace cobaltine {

// "onboarding.json", directly in the data folder: read once at start, written whole (atomically) whenever
// the onboarding state changes. Tells a brand-new user from one who had boards before the file existed.
// A file that can't be read is left where it is, never renamed or rewritten by a load; the next save
// replaces it. Used by the onboarding model on the main thread; keeps no state besides its folder.
class OnboardingStore {
public:
    enum class LoadOutcome {
        read,                  // the file was read
        newUser,               // no file and no sign of earlier use: nothing is written until the first save
        migratedExistingUser,  // no file, but "projects.json" or a "workspaces" entry: the all-done file is written
        unreadable,            // something is at the file's path but doesn't read as a state
    };

    struct Loaded {
        OnboardingState state;
        LoadOutcome outcome = LoadOutcome::newUser;
    };

    static inline const QString fileName = QStringLiteral("onboarding.json");

    // Reads and creates nothing.
    explicit OnboardingStore(QString root);

    const QString& root() const { return m_root; }
    QString filePath() const;  // root/onboarding.json

    // The state at start. unreadable gives OnboardingState::allDone (wizard closed, every tip counted as
    // shown); an existing user gets the all-done state, saved at once (a failed save is dropped: the next
    // start migrates again); a new user OnboardingState::fresh. Never fails. First removes what a killed save
    // left beside the file.
    Loaded load() const;

    // Writes the state, private to its owner, making the data folder (private too) first. On failure the old
    // file stays whole.
    std::optional<StoreError> save(const OnboardingState& state) const;

    // Whether the data folder shows earlier use: an item named "projects.json", or any entry (hidden ones
    // too) in its "workspaces" folder.
    bool isExistingUser() const;

    // The log lines of "mirvel.storage" for what the onboarding model met: an unreadable file (error level,
    // "onboarding.json can't be read; the wizard stays off and every tip counts as shown"; nothing for the
    // other outcomes) and a failed save ("Couldn't save onboarding.json: " and the error's description).
    static void logLoadOutcome(LoadOutcome outcome);
    static void logSaveFailure(const StoreError& error);

private:
    QString m_root;
};

}  // namespace cobaltine
