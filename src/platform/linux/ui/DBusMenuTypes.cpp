/*
 * Converts the dbusmenu records to and from QDBusArgument, in the field order that each record's
 * D-Bus signature gives. A layout item is written recursively: its children go out as an array of
 * variants, and each variant holds another layout item. registerDBusMenuTypes makes the records
 * and their list aliases known to QtDBus and the meta-type system, so adaptor methods and signals
 * can carry them.
 */
#include "platform/linux/ui/DBusMenuTypes.h"

#include <QDBusMetaType>

namespace quayline {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The array is typed as QDBusVariant, so a childless item still gets the av signature. Each
    // child is wrapped in a variant, and its own operator<< call nests its children the same way.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item)
{
    // Clearing first means no children from an earlier value are kept, because the loop below only
    // appends.
    item = {};
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayoutItem childItem;
        // Each variant carries the nested structure as a QDBusArgument, which this same operator
        // decodes recursively to any depth.
        child.variant().value<QDBusArgument>() >> childItem;
        item.children.append(childItem);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item)
{
    argument.beginStructure();
    // The order id, then properties, produces (ia{sv}). Swapping the order would change the
    // signature that peers expect.
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item)
{
    argument.beginStructure();
    argument << item.id << item.keys;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item)
{
    argument.beginStructure();
    argument >> item.id >> item.keys;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    // The order id, eventID, data, timestamp matches (isvu). The reader below must read the fields
    // in the same order.
    argument << event.id << event.eventID << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventID >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

void registerDBusMenuTypes()
{
    // The function-local static runs the lambda only on the first call, so later calls do nothing
    // but return.
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // The adaptor's signatures name the lists by their aliases.
        qRegisterMetaType<DBusMenuItemPropertiesList>("quayline::DBusMenuItemPropertiesList");
        qRegisterMetaType<DBusMenuItemKeysList>("quayline::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("quayline::DBusMenuEventList");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace quayline
