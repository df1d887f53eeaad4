/*
 * Supplies what a sign-in run needs, taking each item from the function or object given and
 * otherwise from a default made here. With fromTheme, hosts and the error colour come from the
 * theme store at the time of each call, so a later theme change shows in the next answer.
 */
#include "Mirvel/Accounts/SignInServices.h"

#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <QPointer>

namespace mirvel {

namespace {

constexpr double fallbackFontSize = 13;
constexpr int fallbackScrollback = 1000;
const QColor fallbackError(0xD9, 0x3F, 0x3F);

}  // namespace

SignInServices SignInServices::fromTheme(ThemeStore& theme, SearchPath searchPath) {
    SignInServices services;
    services.searchPath = std::move(searchPath);
    // The lambdas may be copied along with the services, so they hold a guarded pointer and answer
    // with null or the fallback colour once the store is gone.
    QPointer<ThemeStore> store(&theme);
    services.makeTerminalHost = [store]() -> std::unique_ptr<cobaltine::TerminalHost> {
        return store ? store->makeTerminalHost() : nullptr;
    };
    services.errorColour = [store] { return store ? themeColor(store->resolved().chrome.error) : fallbackError; };
    return services;
}

// An unset function and one that returns null both end in the plain host, so the caller gets a
// host either way.
std::unique_ptr<cobaltine::TerminalHost> SignInServices::terminalHost() const {
    if (makeTerminalHost)
        if (std::unique_ptr<cobaltine::TerminalHost> host = makeTerminalHost()) return host;
    return std::make_unique<cobaltine::TerminalHost>(cobaltine::TerminalHost::defaultFont(fallbackFontSize),
                                                     fallbackScrollback, cobaltine::TerminalCursorStyle::blinkingBlock);
}

QColor SignInServices::error() const { return errorColour ? errorColour() : fallbackError; }

cobaltine::Environment SignInServices::processEnvironment() const {
    return environment ? environment() : cobaltine::currentProcessEnvironment();
}

std::shared_ptr<cobaltine::PTYSpawning> SignInServices::ptySpawner() const {
    return spawner ? spawner : std::make_shared<cobaltine::RealPTYSpawner>();
}

}  // namespace mirvel
