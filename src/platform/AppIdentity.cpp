/*
 * Builds the running program's identity from compiled build settings and the platform's bundle
 * paths, and formats its version for display; empty compiled strings count as absent.
 */
#include "platform/AppIdentity.h"

#include "BuildConfig.h"
#include "platform/PlatformPaths.h"

namespace quayline {

namespace {
// An empty compiled string reads as absent, so versionDisplay() falls back to its placeholders.
std::optional<QString> nonEmpty(const char* text)
{
    const QString value = QString::fromUtf8(text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}
} // namespace

AppIdentity AppIdentity::current()
{
    AppIdentity identity;
    identity.version = nonEmpty(BuildConfig::version);
    identity.build = nonEmpty(BuildConfig::buildNumber);
    identity.bundleIdentifier = QString::fromUtf8(BuildConfig::bundleIdentifier);
    identity.bundlePath = PlatformPaths::runningBundlePath();
    // Takes the bundle path found just above, so that line must come first.
    identity.isManagedBySystemPackages = PlatformPaths::isManagedBySystemPackages(identity.bundlePath);
    return identity;
}

QString AppIdentity::versionDisplay() const
{
    return version.value_or(QStringLiteral("Dev")) + QStringLiteral(" (") +
           build.value_or(QStringLiteral("local")) + u')';
}

} // namespace quayline
