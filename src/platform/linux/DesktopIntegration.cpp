#include "platform/DesktopIntegration.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// The platform plugin asked for with "-platform NAME" (or "--platform"), as the GUI reads it.
QString platformArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-platform"_s || arguments.at(i) == u"--platform"_s)
            return arguments.at(i + 1);
    }
    return {};
}

bool hasDisplayArgument(const QStringList& arguments)
{
    return arguments.contains(u"-display"_s) || arguments.contains(u"--display"_s);
}

// A Wayland compositor's socket: WAYLAND_DISPLAY names it (absolute, or inside XDG_RUNTIME_DIR), and
// the client library falls back to "wayland-0".
bool waylandReachable(const QProcessEnvironment& environment)
{
    QString name = environment.value(u"WAYLAND_DISPLAY"_s);
    if (name.isEmpty())
        name = u"wayland-0"_s;
    if (QDir::isAbsolutePath(name))
        return QFileInfo::exists(name);
    const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_s);
    return !runtime.isEmpty() && QFileInfo::exists(runtime + u'/' + name);
}

bool x11Reachable(const QProcessEnvironment& environment, const QStringList& arguments)
{
    return !environment.value(u"DISPLAY"_s).isEmpty() || hasDisplayArgument(arguments);
}
} // namespace

bool displayReachable(const QProcessEnvironment& environment, const QStringList& arguments)
{
    QString platforms = platformArgument(arguments);
    if (platforms.isEmpty())
        platforms = environment.value(u"QT_QPA_PLATFORM"_s);
    // Without a choice the GUI tries Wayland and X11.
    if (platforms.isEmpty())
        return waylandReachable(environment) || x11Reachable(environment, arguments);
    // A list is tried in order; a name may carry options after a colon.
    for (const QString& entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name == u"xcb"_s) {
            if (x11Reachable(environment, arguments))
                return true;
        } else if (name.startsWith(u"wayland"_s)) {
            if (waylandReachable(environment))
                return true;
        } else {
            return true;
        }
    }
    return false;
}

bool statusItemInPanel()
{
    return true;
}

} // namespace quayline
