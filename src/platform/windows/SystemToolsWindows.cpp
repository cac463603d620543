#include "platform/SystemTools.h"

SystemTools SystemTools::current()
{
    // No in-place installation on Windows: with no install roots every update is offered for download.
    return SystemTools{};
}
