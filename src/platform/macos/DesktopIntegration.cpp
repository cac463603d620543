#include "platform/DesktopIntegration.h"
#include "platform/UnsupportedLoginItem.h"

std::unique_ptr<LoginItem> createPlatformLoginItem()
{
    return std::make_unique<UnsupportedLoginItem>();
}

// The system finds applications wherever they are; there is nothing to register.
void registerRunningBundleWithDesktop() {}
