/*
 * Puts the start screen and the resume toast into the root view and keeps its notice and page in
 * step with the model.
 */
#include "CobaltineKit/Base/StartupTrace.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/Chrome/GlobalResumeToast.h"
#include "Mirvel/Chrome/LauncherView.h"
#include "Mirvel/Shell/RootView.h"
#include "Mirvel/Shell/ShellParts.h"

#include <QLayout>

namespace mirvel {

using namespace cobaltine;

void wireChrome(ShellParts& shell) {
    AppModel* model = &shell.model;
    RootView* root = &shell.root;
    root->setStartScreen(new LauncherView(*model, shell.theme));
    StartupTrace::step("start screen");
    root->toastSlot()->layout()->addWidget(new GlobalResumeToast(*model, shell.theme));
    StartupTrace::step("resume toast");
    QObject::connect(model, &AppModel::noticeChanged, root, [root, model] { root->setNotice(model->notice()); });
    QObject::connect(model, &AppModel::projectPathChanged, root,
                     [root, model] { root->setHasProject(model->projectPath().has_value()); });
    // The signals bring later changes; the values the model already holds are applied here, or a
    // project opened before the wiring would leave the start screen up.
    root->setNotice(model->notice());
    root->setHasProject(model->projectPath().has_value());
}

}  // namespace mirvel
