/*
 * Defines the update flow's logging category under the name quayline.update.
 */
#include "update/UpdateLog.h"

namespace quayline {

Q_LOGGING_CATEGORY(lcUpdate, "quayline.update")

} // namespace quayline
