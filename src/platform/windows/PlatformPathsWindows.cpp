#include "platform/PlatformPaths.h"

#include <QCoreApplication>

namespace quayline {

QString PlatformPaths::runningBundlePath()
{
    return QCoreApplication::applicationDirPath();
}

bool PlatformPaths::isManagedBySystemPackages(const QString&)
{
    return false;
}

QString PlatformPaths::platformName()
{
    return QStringLiteral("windows");
}

bool PlatformPaths::processIsRunning(qint64)
{
    // Updates are never installed in place here, so nothing depends on the answer.
    return true;
}

} // namespace quayline
