#pragma once

#include "platform/Notifier.h"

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

// The notifier of the running platform, with the application's icon.
std::shared_ptr<Notifier> createPlatformNotifier(const NotificationIcon& icon);

} // namespace quayline
