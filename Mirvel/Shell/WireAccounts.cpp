/*
 * Connects the account data to the usage pill in the bottom row and to the Agents pane of the
 * settings window. Both functions hand over callbacks for the palette or the environment, so these
 * are read when needed rather than fixed at wiring time.
 */
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/Accounts/UsagePillView.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Shell/RootView.h"
#include "Mirvel/Shell/SettingsWindow.h"
#include "Mirvel/Settings/OnboardingTips.h"
#include "Mirvel/Shell/ShellParts.h"

#include <QPointer>

namespace mirvel {

using namespace cobaltine;

void wireAccounts(ShellParts& shell) {
    UsageViewContext usage;
    usage.palette = [theme = &shell.theme] { return theme->resolved().chrome; };
    auto* pill = new UsagePillView(shell.model.accounts().usageBookkeeper(), std::move(usage));
    shell.root.addStatusWidget(pill);
    QObject::connect(&shell.theme, &ThemeStore::resolvedChanged, pill, [pill] { pill->applyTheme(); });
}

void wireAccountSettings(ShellParts& shell, SettingsWindow& settings) {
    // The callbacks below hold the model weakly. Once it is gone, a search-path request is not
    // passed on, and the environment comes from currentProcessEnvironment() instead.
    QPointer<AppModel> model(&shell.model);
    SignInServices services = SignInServices::fromTheme(shell.theme, [model](SignInServices::SearchPathAnswer answer) {
        if (model) model->resolvedSearchPath(model, std::move(answer));
    });
    // Sign-in runs start from the environment the model's consoles start from.
    services.environment = [model] { return model ? model->environment() : currentProcessEnvironment(); };
    // "Show tips" reads and writes onboarding.json until the onboarding model holds that state.
    auto* tips = new OnboardingTips(shell.model.store()->root(), &settings);
    settings.addAgentsPane(&shell.model.accounts().claudeAccounts(), std::move(services), tips->binding());
}

}  // namespace mirvel
