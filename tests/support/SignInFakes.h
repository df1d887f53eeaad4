#pragma once

#include "Mirvel/Accounts/SignInServices.h"

#include "CobaltineKit/Pty/PTYProcess.h"

#include "support/FakeAgentBin.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

namespace testsupport {

// Real pseudo-terminals, counted, so a test can tell that none was made.
class CountingSpawner : public cobaltine::PTYSpawning {
public:
    std::atomic<int> spawns{0};

    std::shared_ptr<cobaltine::PTYHandle> spawn(const cobaltine::LaunchSpec& spec, cobaltine::PTYSize size,
                                                cobaltine::PTYOutputHandler onOutput,
                                                cobaltine::PTYExitHandler onExit) override {
        ++spawns;
        return m_real.spawn(spec, size, std::move(onOutput), std::move(onExit));
    }

private:
    cobaltine::RealPTYSpawner m_real;
};

// What the sign-in sheets are given in tests: `searchPath` answered at once, counted real pseudo-terminals,
// and the test process's environment.
inline mirvel::SignInServices signInServices(const QString& searchPath, std::shared_ptr<CountingSpawner> spawner) {
    mirvel::SignInServices services;
    services.searchPath = [searchPath](mirvel::SignInServices::SearchPathAnswer answer) { answer(searchPath); };
    services.spawner = std::move(spawner);
    return services;
}

// The fake agents' folder first, then what their scripts need.
inline QString searchPathWith(const FakeAgentBin& bin) { return bin.binDir() + QStringLiteral(":/usr/bin:/bin"); }

// Whether no process with this id is left (a zombie still counts as there).
inline bool processGone(int pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// The texts of the labels under `root` that are on show.
inline QStringList shownTexts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

}  // namespace testsupport
