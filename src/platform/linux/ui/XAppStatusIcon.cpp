/*
 * Publishes the application's status item on D-Bus for Cinnamon's status applet. An object-manager
 * object at managerPath lists one icon object at iconPath. The icon's adaptor reads every property
 * back from properties() and passes the applet's clicks and scrolls to XAppStatusIcon, which turns
 * them into Qt signals. The constructor registers both objects and then a unique service name; on
 * any failure it unregisters both paths and stays unexported, so publish() sends nothing. A
 * NameOwnerChanged match keeps m_monitorPresent current and reports each change.
 */
#include "platform/linux/ui/XAppStatusIcon.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quayline {

// GetManagedObjects' answer, a{oa{sa{sv}}}: object path to interface to properties.
using XAppInterfaceProperties = QMap<QString, QVariantMap>;
using XAppManagedObjects = QMap<QDBusObjectPath, XAppInterfaceProperties>;
} // namespace quayline

// Lets QVariant and QtDBus carry these map types; the constructor's qDBusRegisterMetaType calls
// add their D-Bus marshalling.
Q_DECLARE_METATYPE(quayline::XAppInterfaceProperties)
Q_DECLARE_METATYPE(quayline::XAppManagedObjects)

namespace quayline {

namespace {
// The buttons as the applet numbers them.
constexpr uint primaryButton = 1;
constexpr uint middleButton = 2;
constexpr uint secondaryButton = 3;
// Scroll directions: up, down, left, right.
constexpr int scrollUp = 0;
constexpr int scrollDown = 1;

// Answers GetManagedObjects with a single entry: iconPath, holding interfaceName with the icon's
// current properties.
class XAppObjectManagerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    XAppObjectManagerAdaptor(QObject* manager, XAppStatusIcon* icon)
        : QDBusAbstractAdaptor(manager)
        , m_icon(icon)
    {
        // The parent's signals are not relayed onto the bus.
        setAutoRelaySignals(false);
    }

public Q_SLOTS:
    // Built anew on each call, so the answer always holds the current label, tooltip and icon.
    quayline::XAppManagedObjects GetManagedObjects()
    {
        return {{QDBusObjectPath(QString::fromLatin1(XAppStatusIcon::iconPath)),
                 {{QString::fromLatin1(XAppStatusIcon::interfaceName), m_icon->properties()}}}};
    }

Q_SIGNALS:
    void InterfacesAdded(const QDBusObjectPath& path, const quayline::XAppInterfaceProperties& interfaces);
    void InterfacesRemoved(const QDBusObjectPath& path, const QStringList& interfaces);

private:
    XAppStatusIcon* m_icon;
};

// Each getter looks its value up in properties() by key, so the adaptor keeps no copy of its own;
// IconSize is the one writable property.
class XAppStatusIconAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.x.StatusIcon")
    Q_PROPERTY(QString Name READ name)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString TooltipText READ tooltipText)
    Q_PROPERTY(QString Label READ label)
    Q_PROPERTY(bool Visible READ visible)
    Q_PROPERTY(int IconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(bool PrimaryMenuIsOpen READ primaryMenuIsOpen)
    Q_PROPERTY(bool SecondaryMenuIsOpen READ secondaryMenuIsOpen)
    Q_PROPERTY(QString Metadata READ metadata)
public:
    explicit XAppStatusIconAdaptor(QObject* object, XAppStatusIcon* icon)
        : QDBusAbstractAdaptor(object)
        , m_icon(icon)
    {
        setAutoRelaySignals(false);
    }

    QString name() const { return value(u"Name"_s).toString(); }
    QString iconName() const { return value(u"IconName"_s).toString(); }
    QString tooltipText() const { return value(u"TooltipText"_s).toString(); }
    QString label() const { return value(u"Label"_s).toString(); }
    bool visible() const { return true; }
    int iconSize() const { return value(u"IconSize"_s).toInt(); }
    // XAppStatusIcon::setIconSize only stores the size; no PropertiesChanged follows.
    void setIconSize(int size) { m_icon->setIconSize(size); }
    bool primaryMenuIsOpen() const { return false; }
    bool secondaryMenuIsOpen() const { return false; }
    QString metadata() const { return value(u"Metadata"_s).toString(); }

public Q_SLOTS:
    // time and panelPosition are accepted to match the applet's call but dropped; only the point
    // and button go on.
    void ButtonPress(int x, int y, uint button, uint time, int panelPosition)
    {
        Q_UNUSED(time);
        Q_UNUSED(panelPosition);
        m_icon->buttonPress(x, y, button);
    }
    void ButtonRelease(int x, int y, uint button, uint time, int panelPosition)
    {
        Q_UNUSED(time);
        Q_UNUSED(panelPosition);
        m_icon->buttonRelease(x, y, button);
    }
    void Scroll(int delta, int orientation, uint time)
    {
        Q_UNUSED(time);
        // The applet's orientation arrives in scroll() as its direction argument.
        m_icon->scroll(delta, orientation);
    }

private:
    // A key missing from the map gives an invalid QVariant, which reads as an empty string or 0.
    QVariant value(const QString& name) const { return m_icon->properties().value(name); }

    XAppStatusIcon* m_icon;
};
} // namespace

XAppStatusIcon::XAppStatusIcon(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // Counts icons created in this process, so two of them get distinct names, e.g. PID-4242-1 and
    // PID-4242-2.
    static int instances = 0;
    qDBusRegisterMetaType<XAppInterfaceProperties>();
    qDBusRegisterMetaType<XAppManagedObjects>();
    // The applet takes names of exactly four parts: org.x.StatusIcon.<one more>.
    m_serviceName = u"org.x.StatusIcon.PID-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++instances);

    // Each path gets its own QObject, because ExportAdaptors exports every adaptor of the
    // registered object and the two paths carry different interfaces; both are children of this.
    auto* manager = new QObject(this);
    new XAppObjectManagerAdaptor(manager, this);
    auto* icon = new QObject(this);
    new XAppStatusIconAdaptor(icon, this);
    // On a dead connection the adaptors exist but nothing is registered: m_exported and
    // m_monitorPresent stay false.
    if (!m_connection.isConnected())
        return;
    // Subscribing before the initial query below means a monitor that appears in between still
    // arrives as NameOwnerChanged, which the slot compares against the stored state.
    m_connection.connect(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s,
                         u"NameOwnerChanged"_s, this, SLOT(nameOwnerChanged(QString, QString, QString)));
    // The && chain stops at the first failure; the name is claimed last, so an applet that sees it
    // finds both objects in place.
    m_exported =
        m_connection.registerObject(QString::fromLatin1(managerPath), manager,
                                    QDBusConnection::ExportAdaptors) &&
        m_connection.registerObject(QString::fromLatin1(iconPath), icon, QDBusConnection::ExportAdaptors) &&
        m_connection.registerService(m_serviceName);
    if (!m_exported) {
        m_connection.unregisterObject(QString::fromLatin1(iconPath));
        m_connection.unregisterObject(QString::fromLatin1(managerPath));
    }
    m_monitorPresent = monitorPresent(m_connection);
}

// The name goes first, so no applet looks up objects that are being removed.
XAppStatusIcon::~XAppStatusIcon()
{
    if (m_exported) {
        m_connection.unregisterService(m_serviceName);
        m_connection.unregisterObject(QString::fromLatin1(iconPath));
        m_connection.unregisterObject(QString::fromLatin1(managerPath));
    }
}

// XDG_CURRENT_DESKTOP is a colon-separated list matched entry by entry: "X-Cinnamon:GNOME" gives
// true, while "Cinnamon" or an empty value gives false.
bool XAppStatusIcon::cinnamonSession(const QByteArray& currentDesktop)
{
    for (const QByteArray& desktop : currentDesktop.split(':')) {
        if (desktop == "X-Cinnamon")
            return true;
    }
    return false;
}

bool XAppStatusIcon::monitorPresent(const QDBusConnection& connection)
{
    if (!connection.isConnected() || !connection.interface())
        return false;
    // A blocking query to the bus daemon; if it fails, value() gives an empty list and the answer
    // is false.
    const QStringList names = connection.interface()->registeredServiceNames().value();
    return std::any_of(names.cbegin(), names.cend(),
                       [](const QString& name) { return name.startsWith(QLatin1StringView(monitorPrefix)); });
}

// Visible, both menu flags and Metadata are fixed, matching the adaptor's constant getters.
QVariantMap XAppStatusIcon::properties() const
{
    return {
        {u"Name"_s, QCoreApplication::applicationName()},
        {u"IconName"_s, m_iconName},
        {u"TooltipText"_s, m_toolTip},
        {u"Label"_s, m_label},
        {u"Visible"_s, true},
        {u"IconSize"_s, m_iconSize},
        {u"PrimaryMenuIsOpen"_s, false},
        {u"SecondaryMenuIsOpen"_s, false},
        {u"Metadata"_s, QString()},
    };
}

void XAppStatusIcon::setLabel(const QString& label)
{
    // An unchanged value sends no signal; the same holds for the tooltip and icon name setters.
    if (label != m_label) {
        m_label = label;
        publish(u"Label"_s, label);
    }
}

void XAppStatusIcon::setToolTip(const QString& text)
{
    if (text != m_toolTip) {
        m_toolTip = text;
        publish(u"TooltipText"_s, text);
    }
}

void XAppStatusIcon::setIconName(const QString& name)
{
    if (name != m_iconName) {
        m_iconName = name;
        publish(u"IconName"_s, name);
    }
}

// Sends the standard PropertiesChanged arguments from iconPath: interface, a map with the one
// changed property, and an empty list of invalidated names.
void XAppStatusIcon::publish(const QString& name, const QVariant& value)
{
    if (!m_exported)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(iconPath), u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    signal << QString::fromLatin1(interfaceName) << QVariantMap{{name, value}} << QStringList();
    m_connection.send(signal);
}

void XAppStatusIcon::buttonPress(int x, int y, uint button)
{
    // The applet's own icons act on the press and open their menus on the release.
    if (button == primaryButton)
        Q_EMIT activated(QRect(x, y, 1, 1));
    else if (button == middleButton)
        Q_EMIT middleClicked();
}

// Only the secondary button acts on release; primary and middle releases are ignored.
void XAppStatusIcon::buttonRelease(int x, int y, uint button)
{
    if (button == secondaryButton)
        Q_EMIT menuRequested(QPoint(x, y));
}

// Only the sign of the direction counts, not the delta's size: delta 120 with direction 0 gives
// scrolled(-1); left and right scrolls emit nothing.
void XAppStatusIcon::scroll(int delta, int direction)
{
    if (delta == 0)
        return;
    if (direction == scrollUp)
        Q_EMIT scrolled(-1);
    else if (direction == scrollDown)
        Q_EMIT scrolled(1);
}

// Re-queries every bus name instead of trusting newOwner, so with two monitors running, one
// leaving keeps present true and emits nothing.
void XAppStatusIcon::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    Q_UNUSED(oldOwner);
    Q_UNUSED(newOwner);
    if (!name.startsWith(QLatin1StringView(monitorPrefix)))
        return;
    const bool present = monitorPresent(m_connection);
    if (present == m_monitorPresent)
        return;
    m_monitorPresent = present;
    Q_EMIT monitorPresenceChanged(present);
}

} // namespace quayline

#include "XAppStatusIcon.moc"
