#include "platform/DesktopIntegration.h"
#include "platform/UnsupportedLoginItem.h"

std::unique_ptr<LoginItem> createPlatformLoginItem()
{
    return std::make_unique<UnsupportedLoginItem>();
}

// The system finds applications wherever they are; there is nothing to register.
void registerRunningBundleWithDesktop() {}

// No desktop shell here loads extensions of the application.
void queryShellExtension(QObject*, const QString&, std::function<void(ShellExtensionState)> done)
{
    done(ShellExtensionState::None);
}

void enableShellExtension(QObject*, const QString&, std::function<void(bool)> done)
{
    done(false);
}
