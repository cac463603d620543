#pragma once

#include <QLoggingCategory>

// The update flow's entries in the system log.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
