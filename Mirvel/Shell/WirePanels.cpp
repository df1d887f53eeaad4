/*
 * Adds the live panel model's make function to the parts of a setup.
 */
#include "Mirvel/AppModel/AppModelSetup.h"
#include "Mirvel/Panels/LivePanelModel.h"
#include "Mirvel/Shell/ShellParts.h"

namespace mirvel {

void addPanelsParts(AppModelSetup& setup) { setup.parts.push_back(&LivePanelModel::make); }

}  // namespace mirvel
