/*
 * Defines the logging categories that the header declares, so that each has one definition for the
 * whole program.
 */
#include "CobaltineKit/Base/Log.h"

Q_LOGGING_CATEGORY(logStatus, "mirvel.status")
Q_LOGGING_CATEGORY(logStorage, "mirvel.storage")
Q_LOGGING_CATEGORY(logUsage, "mirvel.usage")
Q_LOGGING_CATEGORY(logRelay, "mirvel.relay")
Q_LOGGING_CATEGORY(logTerminal, "mirvel.terminal")
Q_LOGGING_CATEGORY(logProcess, "mirvel.process")
Q_LOGGING_CATEGORY(logApp, "mirvel.app")
