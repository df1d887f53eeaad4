/*
 * Gives the teams model a factory for frames that look up their palette in the theme store, and
 * lets the team composer follow the fleet's open state over the main window.
 */
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/TeamsModel.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Shell/ShellParts.h"
#include "Mirvel/Teams/TeamComposerView.h"
#include "Mirvel/Teams/TeamFrameView.h"

namespace mirvel {

void wireTeams(ShellParts& shell) {
    ThemeStore* theme = &shell.theme;
    shell.model.teams().setTeamFrameFactory([theme] {
        auto* frame = new TeamFrameView();
        frame->setPaletteSource([theme] { return theme->resolved().chrome; });
        return ViewHandle<TeamFrameHandle>(frame);
    });
    TeamComposerView::followFleet(shell.model, &shell.window);
}

}  // namespace mirvel
