#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <functional>

class QObject;
class QString;

namespace quayline {

// Makes a relocatable bundle known to the desktop: when the running program comes from a bundle,
// its desktop entry (starting this bundle's program) and its icons are added to the user's data
// folder, so the application shows in menus and launchers. Does nothing for a program installed
// by the system or on platforms where the system finds applications on its own.
void registerRunningBundleWithDesktop();

// Whether the window system that a GUI started with `environment` and the command-line `arguments`
// would connect to can be reached at all, checked without connecting: without one, opening the GUI
// aborts the process. A platform chosen explicitly that this check does not know is taken as
// reachable, and left to the GUI to report.
bool displayReachable(const QProcessEnvironment& environment, const QStringList& arguments);

// Whether the desktop calls the place of the status item and the ticker a panel (Linux desktops)
// rather than the menu bar; the texts that name it follow.
bool statusItemInPanel();
// The application's extension of the desktop's own shell (on GNOME, the GNOME Shell extension).
enum class ShellExtensionState {
    None,      // no such shell, or it does not know the extension
    Installed, // installed but not running
    Enabled,
};
// Calls `done` (in `context`'s thread, while it lives) with the extension's state as the running
// shell reports it; None at once on other desktops (`currentDesktop` is XDG_CURRENT_DESKTOP) and
// platforms.
void queryShellExtension(QObject* context, const QString& currentDesktop,
                         std::function<void(ShellExtensionState)> done);
// Asks the shell to enable the extension; `done` gets whether it did.
void enableShellExtension(QObject* context, const QString& currentDesktop, std::function<void(bool)> done);
// Asks the shell to disable the extension; `done` gets whether it did.
void disableShellExtension(QObject* context, const QString& currentDesktop, std::function<void(bool)> done);

} // namespace quayline
