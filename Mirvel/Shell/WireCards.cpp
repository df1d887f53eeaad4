/*
 * Gives the model a factory that builds a console card view and returns it as a handle of the type
 * the model works with.
 */
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Shell/ShellParts.h"

namespace mirvel {

using namespace cobaltine;

void wireCards(ShellParts& shell) {
    shell.model.setCardFactory([](TerminalHost* host, const QString& name, AgentKind agent, const QColor& dot) {
        return ViewHandle<ConsoleCardHandle>(new ConsoleCardView(host, name, agent, dot));
    });
}

}  // namespace mirvel
