#pragma once

#include <functional>

namespace mirvel {

class AppModel;
struct AppModelSetup;
class BoardController;
class DesktopNotifications;
class LauncherBadge;
class MainMenus;
class MainWindow;
class RootView;
class SettingsWindow;
class ThemeStore;

// What a feature's wiring reaches once the main window exists: the main model, the model whose board is on
// screen (the main one, or the practice board's once there is one), the window with its root view and menus, the
// look, and the board's controller. CobaltineApp makes it with the window and keeps it; main thread.
struct ShellParts {
    AppModel& model;
    std::function<AppModel&()> activeModel;
    MainWindow& window;
    RootView& root;
    MainMenus& menus;
    ThemeStore& theme;
    BoardController& board;
};

// The features' wiring, one Wire<Feature>.cpp each, called by CobaltineApp. add<Feature>Parts lists the feature's
// model parts in a setup before the main model is made (CobaltineApp keeps the list for every model made later);
// wire<Feature> connects the feature's views to the main model once the window exists.

// The live panel's model (WirePanels.cpp).
void addPanelsParts(AppModelSetup& setup);
// The board's control handed to the model, the look its items paint with, and the Edit and Board menus, which act
// on the model whose board is on screen (WireBoard.cpp).
void wireBoard(ShellParts& shell);
// The console cards the model mounts on the board (WireCards.cpp).
void wireCards(ShellParts& shell);
// Team frames on the board and the team composer, which opens and closes with the fleet state (WireTeams.cpp).
void wireTeams(ShellParts& shell);
// Orchestrator cards on the board (WireOrchestrator.cpp).
void wireOrchestrator(ShellParts& shell);
// The start screen, the resume toast, the notice line, and the board shown while a project is open
// (WireChrome.cpp).
void wireChrome(ShellParts& shell);
// The usage pill in the bottom row (WireAccounts.cpp).
void wireAccounts(ShellParts& shell);
// The settings window's Agents pane, once that window is made (WireAccounts.cpp).
void wireAccountSettings(ShellParts& shell, SettingsWindow& settings);
// The launcher badge's count and the needs-you alerts, on the desktop bus of `badge` and `notifications`
// (WireDesktop.cpp).
void wireDesktop(ShellParts& shell, LauncherBadge& badge, DesktopNotifications& notifications);

}  // namespace mirvel
