#include "state/AppState.h"

#include "app/UpdateComposition.h"
#include "platform/PlatformNotifier.h"
#include "platform/QSettingsPreferencesBackend.h"
#include "platform/WriteBehindPreferencesBackend.h"

#include <memory>

// The composition root of the state: the concrete platform classes of the running application.
AppStateDependencies AppStateDependencies::production()
{
    AppStateDependencies dependencies;
    // The disk writes run on a thread of their own, off the GUI thread.
    dependencies.preferences = std::make_shared<WriteBehindPreferencesBackend>(
        [] { return std::make_unique<QSettingsPreferencesBackend>(); });
    dependencies.identity = AppIdentity::current();
    dependencies.notifier = createPlatformNotifier();
    dependencies.updateInstall = makeProductionUpdateInstallSetup();
    return dependencies;
}
