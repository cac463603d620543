#include "platform/ui/WindowSystem.h"

namespace quayline {

// The system composites every window and Qt's window flags say the rest.
bool WindowSystem::composites()
{
    return true;
}

void WindowSystem::keepOnEveryWorkspace(QWidget*) {}

bool WindowSystem::hasStatusNotifierHost()
{
    return false;
}

bool WindowSystem::placesWindowsItself()
{
    return false;
}

} // namespace quayline
