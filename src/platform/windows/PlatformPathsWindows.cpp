#include "platform/PlatformPaths.h"

#include <QCoreApplication>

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
