/*
 * Answers window-system questions on Linux through XCB when running on X11, with fallbacks when no
 * X connection exists. It detects a compositing manager through the _NET_WM_CM_S selection, pins a
 * window to every workspace through EWMH properties, and checks the session bus for a
 * StatusNotifierWatcher. The helpers intern atoms and read the screen number from DISPLAY.
 */
#include "platform/ui/WindowSystem.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <xcb/xcb.h>

namespace quayline {

namespace {
xcb_connection_t* x11Connection()
{
    // The result is null without a QGuiApplication or on a non-X11 platform. Callers treat that as
    // not running on X11.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name)
{
    // Passing 0 for only_if_exists creates the atom when it is missing. A failed request gives a
    // null reply, which maps to XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The screen number of DISPLAY (":0.1" is screen 1), 0 when it names none.
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    // For example, ":0.1" gives 1, ":0" gives 0 because it has no dot, and "host:10.2" gives 2.
    // Searching for the dot after the last colon keeps dots in the host name from counting.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}
} // namespace

bool WindowSystem::composites()
{
    xcb_connection_t* connection = x11Connection();
    // Wayland compositors always composite; other platforms are drawn into images.
    if (!connection)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S" + QByteArray::number(displayScreen()));
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A null reply, meaning the request failed, is treated the same as having no owner.
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void WindowSystem::keepOnEveryWorkspace(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    // Every workspace: desktop 0xFFFFFFFF. Qt keeps these states when it maps the window and adds
    // its own (above, for a window that stays on top).
    const uint32_t everyDesktop = 0xFFFFFFFF;
    // Both properties are written directly, replacing any earlier values. The state list replaces
    // any existing _NET_WM_STATE entries.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    const std::array<xcb_atom_t, 4> states{
        atom(connection, "_NET_WM_STATE_STICKY"), atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
        atom(connection, "_NET_WM_STATE_SKIP_PAGER"), atom(connection, "_NET_WM_STATE_ABOVE")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
    // The flush sends the queued property changes now rather than at the next event-loop flush.
    xcb_flush(connection);
}

bool WindowSystem::hasStatusNotifierHost()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // This is the same check as StatusNotifierItem::watcherPresent, made on the session bus.
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

bool WindowSystem::placesWindowsItself()
{
    // Any platform name with this prefix matches, for example "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1StringView("wayland"));
}

} // namespace quayline
