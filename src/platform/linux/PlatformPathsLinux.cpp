#include "platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>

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
    const QString path = QDir::cleanPath(bundlePath) + u'/';
    return path.startsWith(QLatin1String("/usr/")) && !path.startsWith(QLatin1String("/usr/local/"));
}

QString PlatformPaths::platformName()
{
    return QStringLiteral("linux");
}
