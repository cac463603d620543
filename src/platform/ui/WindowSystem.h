#pragma once

class QWidget;

namespace quayline {

// What the window system of the running desktop offers to the application's own windows.
namespace WindowSystem {

// Whether a compositing manager draws translucent windows over what lies beneath them. Without one,
// transparent pixels of a window show as black.
bool composites();

// Keeps `window` (created, not yet shown) out of the taskbar and the pager, on every workspace and
// above ordinary windows, where the window system lets the application ask for that.
void keepOnEveryWorkspace(QWidget* window);

// Whether the compositor alone places the application's windows (Wayland): a window cannot be moved
// to a point on the screen, only a popup placed relative to a window of the application.
bool placesWindowsItself();

// Whether a status-notifier host (a panel that shows status items over D-Bus) is registered.
bool hasStatusNotifierHost();

} // namespace WindowSystem

} // namespace quayline
