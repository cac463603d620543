#include "platform/DesktopIntegration.h"
#include "platform/UnsupportedLoginItem.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace quayline {

std::unique_ptr<LoginItem> createPlatformLoginItem()
{
    return std::make_unique<UnsupportedLoginItem>();
}

// The system finds applications wherever they are; there is nothing to register.
void registerRunningBundleWithDesktop() {}

// The desktop is there whenever a user is logged in.
bool displayReachable(const QProcessEnvironment&, const QStringList&)
{
    return true;
}

bool statusItemInPanel()
{
    return false;
}

// No desktop shell here loads extensions of the application.
void queryShellExtension(QObject*, const QString&, std::function<void(ShellExtensionState)> done)
{
    done(ShellExtensionState::None);
}

void enableShellExtension(QObject*, const QString&, std::function<void(bool)> done)
{
    done(false);
}

void disableShellExtension(QObject*, const QString&, std::function<void(bool)> done)
{
    done(false);
}

} // namespace quayline
