#include "Mirvel/Accounts/SignInServices.h"

#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

namespace mirvel {

namespace {

constexpr double fallbackFontSize = 13;
constexpr int fallbackScrollback = 1000;

}  // namespace

std::unique_ptr<cobaltine::TerminalHost> SignInServices::terminalHost() const {
    if (makeTerminalHost) return makeTerminalHost();
    return std::make_unique<cobaltine::TerminalHost>(cobaltine::TerminalHost::defaultFont(fallbackFontSize),
                                                     fallbackScrollback, cobaltine::TerminalCursorStyle::blinkingBlock);
}

QColor SignInServices::error() const { return errorColour ? errorColour() : QColor(0xD9, 0x3F, 0x3F); }

cobaltine::Environment SignInServices::processEnvironment() const {
    return environment ? environment() : cobaltine::currentProcessEnvironment();
}

std::shared_ptr<cobaltine::PTYSpawning> SignInServices::ptySpawner() const {
    return spawner ? spawner : std::make_shared<cobaltine::RealPTYSpawner>();
}

}  // namespace mirvel
