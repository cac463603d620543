#pragma once

#include "platform/Notifier.h"

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

namespace quayline {

// The application's icon as notifications show it.
struct NotificationIcon {
    // Its name in the desktop's icon theme.
    QString themeName;
    // Whether the icon theme has it; a program run from a build tree or an unregistered bundle has
    // not installed it.
    bool inTheme = false;
    // The icon's pixels, for a server that cannot find it by name: RGBA, 8 bits a sample, rows
    // packed; empty for none.
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

// The notifier of the running platform, with the application's icon. The icon is asked for when the first
// notification needs it, not at start: finding it in the icon theme or drawing it is work a launch
// does not have to wait for.
using NotificationIconSource = std::function<NotificationIcon()>;
std::shared_ptr<Notifier> createPlatformNotifier(NotificationIconSource icon);

} // namespace quayline
