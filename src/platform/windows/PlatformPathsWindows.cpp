#include "platform/PlatformPaths.h"

#include <QCoreApplication>

QString PlatformPaths::runningBundlePath()
{
    return QCoreApplication::applicationDirPath();
}

QString PlatformPaths::platformName()
{
    return QStringLiteral("windows");
}
