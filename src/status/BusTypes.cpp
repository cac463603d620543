/*
 * Registers the Qt meta types of the QtDBus value classes and their lists, along with the D-Bus
 * marshalling of the two container types the application's interface sends.
 */
#include "status/BusTypes.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QStringList>

namespace quayline {

void registerBusTypes()
{
    // A function-local static initialised by a lambda runs the registrations once. Concurrent
    // first callers wait until it finishes.
    static const bool registered = [] {
        qRegisterMetaType<QDBusArgument>();
        qRegisterMetaType<QDBusError>();
        qRegisterMetaType<QDBusMessage>();
        qRegisterMetaType<QDBusObjectPath>();
        qRegisterMetaType<QDBusSignature>();
        qRegisterMetaType<QDBusUnixFileDescriptor>();
        qRegisterMetaType<QDBusVariant>();
        qRegisterMetaType<QList<QDBusObjectPath>>();
        qRegisterMetaType<QList<QDBusSignature>>();
        qRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        // The quotes of the application's own interface.
        qDBusRegisterMetaType<QList<QStringList>>();
        // The aa{sv} list of records.
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace quayline
