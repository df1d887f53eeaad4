#pragma once

#include <QLoggingCategory>

// Log categories, one per area ("mirvel.<area>").
Q_DECLARE_LOGGING_CATEGORY(logStatus)
Q_DECLARE_LOGGING_CATEGORY(logStorage)
Q_DECLARE_LOGGING_CATEGORY(logUsage)
Q_DECLARE_LOGGING_CATEGORY(logRelay)
Q_DECLARE_LOGGING_CATEGORY(logTerminal)
Q_DECLARE_LOGGING_CATEGORY(logProcess)
Q_DECLARE_LOGGING_CATEGORY(logApp)
