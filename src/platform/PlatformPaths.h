#pragma once

#include <QString>

namespace quayline {

// Where the platform keeps things this application needs to know about.
namespace PlatformPaths {
// Path of the running application bundle: the ".app" folder on macOS; on Linux the folder that
// holds the program's folder when that is a ".app" folder, else the program's own folder.
QString runningBundlePath();
// Whether the program in `bundlePath` (see runningBundlePath) was installed by the system's package
// manager, which then also installs its updates: on Linux, a program under /usr outside /usr/local.
bool isManagedBySystemPackages(const QString& bundlePath);
// Name of the running platform as the update service knows it: "macos", "linux" or "windows".
QString platformName();
// Whether a process with this identifier runs (or exists under another user). Where this cannot be
// told, true: a caller then leaves alone what the process might still use.
bool processIsRunning(qint64 processIdentifier);
} // namespace PlatformPaths

} // namespace quayline
