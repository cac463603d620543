#include "state/AppState.h"

#include "app/AppIconFactory.h"
#include "app/UpdateComposition.h"
#include "platform/PlatformNotifier.h"
#include "platform/QSettingsPreferencesBackend.h"
#include "platform/WriteBehindPreferencesBackend.h"

#include <QIcon>
#include <QImage>
#include <memory>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// The icon of the notifications: by name where the icon theme has it, else drawn here.
NotificationIcon notificationIcon()
{
    NotificationIcon icon;
    icon.themeName = u"app.quayline.Quayline"_s;
    icon.inTheme = QIcon::hasThemeIcon(icon.themeName);
    if (icon.inTheme)
        return icon;
    const QImage image = AppIconFactory::makeIcon(64).convertToFormat(QImage::Format_RGBA8888);
    icon.width = image.width();
    icon.height = image.height();
    for (int row = 0; row < image.height(); ++row)
        icon.rgba.append(reinterpret_cast<const char*>(image.constScanLine(row)),
                         qsizetype(image.width()) * 4);
    return icon;
}
} // namespace

// The composition root of the state: the concrete platform classes of the running application.
AppStateDependencies AppStateDependencies::production()
{
    AppStateDependencies dependencies;
    // The disk writes run on a thread of their own, off the GUI thread.
    dependencies.preferences = std::make_shared<WriteBehindPreferencesBackend>(
        [] { return std::make_unique<QSettingsPreferencesBackend>(); });
    dependencies.identity = AppIdentity::current();
    dependencies.notifier = createPlatformNotifier(notificationIcon());
    dependencies.updateInstall = makeProductionUpdateInstallSetup();
    return dependencies;
}

} // namespace quayline
