#pragma once

#include <QProcessEnvironment>
#include <QStringList>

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
