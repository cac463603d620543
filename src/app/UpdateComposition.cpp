/*
 * Fills an UpdateInstallSetup with this build's pinned team and keys, the running platform and
 * architecture, and callables that wrap the real process and application for the installer to
 * call.
 */
#include "app/UpdateComposition.h"

#include "BuildConfig.h"
#include "platform/PlatformPaths.h"
#include "update/SignedIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QProcess>

namespace quayline {

namespace {
// The keys of a semicolon-separated list, blank entries left out.
QStringList parseKeys(const QString& list)
{
    QStringList keys;
    // E.g. " a ;;b; " gives {"a", "b"}; an empty list gives no keys.
    for (const QString& key : list.split(u';')) {
        if (!key.trimmed().isEmpty())
            keys.append(key.trimmed());
    }
    return keys;
}
} // namespace

UpdateInstallSetup makeProductionUpdateInstallSetup()
{
    UpdateInstallSetup setup;
    setup.expectedTeamIdentifier = QString::fromUtf8(BuildConfig::signingTeamIdentifier);
    setup.publisherKeys = parseKeys(QString::fromUtf8(BuildConfig::publisherKeys));
    setup.platform = PlatformPaths::platformName();
    setup.architecture = SignedIdentity::currentArchitecture();
    setup.temporaryDirectory = QDir::tempPath();
    // Read at each call rather than once here.
    setup.processIdentifier = [] {
        return QCoreApplication::applicationPid();
    };
    setup.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    // Without an application instance this does nothing.
    setup.quitApplication = [] {
        // Queued, so the caller's coroutine finishes before the event loop ends.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return setup;
}

} // namespace quayline
