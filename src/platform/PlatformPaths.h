#pragma once

#include <QString>

// Where the platform keeps things this application needs to know about.
namespace PlatformPaths {
// Path of the running application bundle: the ".app" folder on macOS; on Linux the folder that
// holds the program's folder when that is a ".app" folder, else the program's own folder.
QString runningBundlePath();
// Name of the running platform as the update service knows it: "macos", "linux" or "windows".
QString platformName();
// Whether a process with this identifier runs (or exists under another user). Where this cannot be
// told, true: a caller then leaves alone what the process might still use.
bool processIsRunning(qint64 processIdentifier);
} // namespace PlatformPaths
