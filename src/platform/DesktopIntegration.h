#pragma once

// Makes a relocatable bundle known to the desktop: when the running program comes from a bundle,
// its desktop entry (starting this bundle's program) and its icons are added to the user's data
// folder, so the application shows in menus and launchers. Does nothing for a program installed
// by the system or on platforms where the system finds applications on its own.
void registerRunningBundleWithDesktop();
