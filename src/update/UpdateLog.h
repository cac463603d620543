#pragma once

#include <QLoggingCategory>

namespace quayline {

// The update flow's entries in the system log.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

} // namespace quayline
