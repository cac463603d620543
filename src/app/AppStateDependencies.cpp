#include "state/AppState.h"

#include "platform/PlatformNotifier.h"
#include "platform/QSettingsPreferencesBackend.h"

#include <memory>

// The composition root of the state: the concrete platform classes of the running application.
AppStateDependencies AppStateDependencies::production()
{
    AppStateDependencies dependencies;
    dependencies.preferences = std::make_shared<QSettingsPreferencesBackend>();
    dependencies.identity = AppIdentity::current();
    dependencies.notifier = createPlatformNotifier();
    return dependencies;
}
