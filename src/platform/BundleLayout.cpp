/*
 * Fixed facts about the bundle's folder names and fallback identifier, and a sandbox check that
 * only tests whether the container variable is set.
 */
#include "platform/BundleLayout.h"

using namespace Qt::StringLiterals;

namespace quayline {

QStringList BundleLayout::bundleNames()
{
    return {u"Quayline.app"_s, u"PELTRA.app"_s};
}

QString BundleLayout::fallbackBundleIdentifier()
{
    return u"app.peltra.macos"_s;
}

bool BundleLayout::runsInSandbox(const QProcessEnvironment& environment)
{
    return environment.contains(u"APP_SANDBOX_CONTAINER_ID"_s);
}

} // namespace quayline
