/*
 * Asks the running GNOME Shell over the session bus about one extension, and turns that extension
 * on or off, with every answer delivered through a callback. callShell sends each method call
 * asynchronously and hands the reply to the caller's callback, or the error message that a failure
 * or timeout produces. queryState and change reduce that message to a State or a bool. The free
 * functions build a short-lived GnomeShellExtension for this application's extension uuid, only
 * when the desktop list names GNOME, and delete it once its callback has run.
 */
#include "platform/linux/GnomeShellExtension.h"

#include "platform/DesktopIntegration.h"
#include "platform/linux/BundleDesktopEntry.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
const QString shellService = u"org.gnome.Shell"_s;
const QString shellPath = u"/org/gnome/Shell"_s;
const QString extensionsInterface = u"org.gnome.Shell.Extensions"_s;
// The shell answers within milliseconds; a shell that hangs must not hold anything up.
constexpr int callTimeoutMs = 3000;

// The state numbers of GNOME Shell's extension system: 1 is enabled in every version since 3.x
// (named ACTIVE from 45).
constexpr double enabledState = 1;

void callShell(QDBusConnection& connection, QObject* context, const QString& method,
               const QVariantList& arguments, std::function<void(const QDBusMessage&)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface, method);
    call.setArguments(arguments);
    // The watcher is a child of `context` and the connection is bound to `context` too, so a
    // context destroyed before the reply takes the watcher with it and `done` never runs.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, callTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        // deleteLater rather than delete: the watcher is still emitting finished, and the reply
        // read on the next line stays valid until control returns to the event loop.
        watcher->deleteLater();
        done(watcher->reply());
    });
}
} // namespace

GnomeShellExtension::GnomeShellExtension(QDBusConnection connection, QString uuid, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_uuid(std::move(uuid))
{
}

bool GnomeShellExtension::isGnomeDesktop(const QString& currentDesktop)
{
    // Example: "ubuntu:GNOME" splits into "ubuntu" and "GNOME" and matches, with case ignored;
    // "GNOME-Classic" alone does not match, since whole names are compared.
    const QStringList names = currentDesktop.split(u':', Qt::SkipEmptyParts);
    return names.contains(u"GNOME"_s, Qt::CaseInsensitive);
}

GnomeShellExtension::State GnomeShellExtension::stateFromInfo(const QVariantMap& info)
{
    if (info.isEmpty())
        return State::NotInstalled;
    // The shell sends the state as a double, so it is compared as one; any other value, such as 2,
    // reads as Disabled.
    return info.value(u"state"_s).toDouble() == enabledState ? State::Enabled : State::Disabled;
}

void GnomeShellExtension::queryState(std::function<void(State)> done)
{
    // Without a bus, `done` runs at once, before queryState returns.
    if (!m_connection.isConnected()) {
        done(State::Unavailable);
        return;
    }
    callShell(m_connection, this, u"GetExtensionInfo"_s, {m_uuid},
              [done = std::move(done)](const QDBusMessage& reply) {
                  // An error reply has a different type, and so does the one a timed-out call
                  // produces, so a missing shell reads as Unavailable.
                  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                      done(State::Unavailable);
                      return;
                  }
                  const QVariant info = reply.arguments().constFirst();
                  // The a{sv} answer may still arrive marshalled as a QDBusArgument, which needs
                  // qdbus_cast; otherwise the variant already holds a map.
                  done(stateFromInfo(info.canConvert<QDBusArgument>()
                                         ? qdbus_cast<QVariantMap>(info.value<QDBusArgument>())
                                         : info.toMap()));
              });
}

void GnomeShellExtension::enable(std::function<void(bool)> done)
{
    change(u"EnableExtension"_s, std::move(done));
}

void GnomeShellExtension::disable(std::function<void(bool)> done)
{
    change(u"DisableExtension"_s, std::move(done));
}

void GnomeShellExtension::change(const QString& method, std::function<void(bool)> done)
{
    if (!m_connection.isConnected()) {
        done(false);
        return;
    }
    callShell(m_connection, this, method, {m_uuid}, [done = std::move(done)](const QDBusMessage& reply) {
        // Success needs a proper reply whose first argument is true; an error or an empty reply
        // gives false.
        done(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
             reply.arguments().constFirst().toBool());
    });
}

namespace {
// The extension of this application in the running GNOME Shell, for one call; null off GNOME.
GnomeShellExtension* applicationExtension(QObject* context, const QString& currentDesktop)
{
    if (!GnomeShellExtension::isGnomeDesktop(currentDesktop))
        return nullptr;
    // Parented to `context`, so the object is still freed with the context if its callback never
    // comes.
    return new GnomeShellExtension(QDBusConnection::sessionBus(),
                                   QString::fromLatin1(BundleDesktopEntry::shellExtensionUuid), context);
}
} // namespace

void queryShellExtension(QObject* context, const QString& currentDesktop,
                         std::function<void(ShellExtensionState)> done)
{
    GnomeShellExtension* extension = applicationExtension(context, currentDesktop);
    if (!extension) {
        done(ShellExtensionState::None);
        return;
    }
    extension->queryState([extension, done = std::move(done)](GnomeShellExtension::State state) {
        // deleteLater, because this runs inside the object's own reply handling; it also covers
        // the synchronous callback queryState makes without a bus.
        extension->deleteLater();
        // The shell's Disabled is reported as Installed, and Unavailable and NotInstalled both end
        // as None.
        switch (state) {
        case GnomeShellExtension::State::Enabled:
            done(ShellExtensionState::Enabled);
            return;
        case GnomeShellExtension::State::Disabled:
            done(ShellExtensionState::Installed);
            return;
        case GnomeShellExtension::State::Unavailable:
        case GnomeShellExtension::State::NotInstalled:
            break;
        }
        done(ShellExtensionState::None);
    });
}

namespace {
void changeShellExtension(QObject* context, const QString& currentDesktop, bool enable,
                          std::function<void(bool)> done)
{
    GnomeShellExtension* extension = applicationExtension(context, currentDesktop);
    if (!extension) {
        done(false);
        return;
    }
    // Wraps `done` so the extension object is released whichever of enable or disable ran.
    auto finished = [extension, done = std::move(done)](bool changed) {
        extension->deleteLater();
        done(changed);
    };
    if (enable)
        extension->enable(std::move(finished));
    else
        extension->disable(std::move(finished));
}
} // namespace

void enableShellExtension(QObject* context, const QString& currentDesktop, std::function<void(bool)> done)
{
    changeShellExtension(context, currentDesktop, true, std::move(done));
}

void disableShellExtension(QObject* context, const QString& currentDesktop, std::function<void(bool)> done)
{
    changeShellExtension(context, currentDesktop, false, std::move(done));
}

} // namespace quayline
