/*
 * Gives PlatformPaths its macOS answers: the bundle folder found from the executable's place, no
 * system packages, and a liveness check by signal 0.
 */
#include "platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <limits>
#include <signal.h>

namespace quayline {

QString PlatformPaths::runningBundlePath()
{
    // <Name>.app/Contents/MacOS/<program>
    QDir dir(QCoreApplication::applicationDirPath());
    // Two levels up: /Applications/Q.app/Contents/MacOS becomes /Applications/Q.app.
    dir.cdUp();
    dir.cdUp();
    return dir.absolutePath();
}

bool PlatformPaths::isManagedBySystemPackages(const QString&)
{
    return false;
}

QString PlatformPaths::platformName()
{
    return QStringLiteral("macos");
}

bool PlatformPaths::processIsRunning(qint64 processIdentifier)
{
    if (processIdentifier <= 0 || processIdentifier > std::numeric_limits<pid_t>::max())
        return false;
    // EPERM means the process exists but belongs to another user.
    return ::kill(static_cast<pid_t>(processIdentifier), 0) == 0 || errno == EPERM;
}

} // namespace quayline
