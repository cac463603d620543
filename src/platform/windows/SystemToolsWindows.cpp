#include "platform/SystemTools.h"

namespace quayline {

SystemTools SystemTools::current()
{
    // No in-place installation on Windows: with no install roots every update is offered for download.
    return SystemTools{};
}

} // namespace quayline
