/*
 * Linux answers to three questions: where the running bundle sits, whether a path belongs to the
 * system's package manager, and whether a process id is alive.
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
    // A relocatable bundle keeps the program in <Name>.app/bin/.
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("bin")) {
        QDir parent = dir;
        if (parent.cdUp() && parent.dirName().endsWith(QLatin1String(".app")))
            return parent.absolutePath();
    }
    return dir.absolutePath();
}

bool PlatformPaths::isManagedBySystemPackages(const QString& bundlePath)
{
    // The appended "/" lets "/usr" itself match, keeps "/usrx" from matching, and excludes
    // everything under "/usr/local/".
    const QString path = QDir::cleanPath(bundlePath) + u'/';
    return path.startsWith(QLatin1String("/usr/")) && !path.startsWith(QLatin1String("/usr/local/"));
}

QString PlatformPaths::platformName()
{
    return QStringLiteral("linux");
}

bool PlatformPaths::processIsRunning(qint64 processIdentifier)
{
    // kill would treat zero and negative ids as process groups, and larger values would not fit
    // pid_t.
    if (processIdentifier <= 0 || processIdentifier > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 only checks that the process exists; EPERM means it exists but cannot be signalled
    // by this user.
    return ::kill(static_cast<pid_t>(processIdentifier), 0) == 0 || errno == EPERM;
}

} // namespace quayline
