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

bool PlatformPaths::processIsRunning(qint64)
{
    // Updates are never installed in place here, so nothing depends on the answer.
    return true;
}
