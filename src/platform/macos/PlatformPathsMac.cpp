#include "platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>

QString PlatformPaths::runningBundlePath()
{
    // <Name>.app/Contents/MacOS/<program>
    QDir dir(QCoreApplication::applicationDirPath());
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
