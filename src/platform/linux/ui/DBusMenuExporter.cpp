/*
 * Publishes a QMenu's top-level actions on the bus through the com.canonical.dbusmenu interface,
 * so a panel can draw and click them. Item 0 is the root, and each action's id is its 1-based
 * position in the menu's action list. Ids therefore shift when actions are added or removed, and
 * the exporter then raises its revision and signals a new layout. An event filter on the menu
 * turns action changes into the exporter's signals. The private adaptor relays those signals on
 * the bus and answers the protocol's calls through layout, properties and handleEvent.
 */
#include "platform/linux/ui/DBusMenuExporter.h"

#include <QAction>
#include <QActionEvent>
#include <QDBusAbstractAdaptor>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// The label in the menu protocol's own mnemonic form: "_" marks the access key, "__" is a "_".
QString protocolLabel(QString text)
{
    // Underscores are doubled first, so the "_" inserted below for a mnemonic is not doubled as
    // well. Example: "&Open_file" becomes "&Open__file" and then "_Open__file"; "A&&B" becomes
    // "A&B"; a final "&" is kept.
    text.replace(u"_"_s, u"__"_s);
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
            label += text.at(i) == u'&' ? u'&' : u'_';
            if (text.at(i) != u'&')
                label += text.at(i);
        } else {
            label += text.at(i);
        }
    }
    return label;
}

QVariantMap actionProperties(const QAction* action)
{
    if (action->isSeparator())
        return {{u"type"_s, u"separator"_s}, {u"visible"_s, action->isVisible()}};
    QVariantMap properties{{u"label"_s, protocolLabel(action->text())},
                           {u"enabled"_s, action->isEnabled()},
                           {u"visible"_s, action->isVisible()}};
    if (action->isCheckable()) {
        properties.insert(u"toggle-type"_s, u"checkmark"_s);
        properties.insert(u"toggle-state"_s, action->isChecked() ? 1 : 0);
    }
    return properties;
}

QVariantMap filtered(const QVariantMap& properties, const QStringList& names)
{
    // An empty name list asks for every property; requested names that an item lacks are left out.
    if (names.isEmpty())
        return properties;
    QVariantMap result;
    for (const QString& name : names) {
        if (properties.contains(name))
            result.insert(name, properties.value(name));
    }
    return result;
}

class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter)
        : QDBusAbstractAdaptor(exporter)
        , m_exporter(exporter)
    {
        // Signals are relayed by hand below, because the exporter's signal names differ from the
        // protocol's.
        setAutoRelaySignals(false);
        connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
        connect(exporter, &DBusMenuExporter::itemsPropertiesUpdated, this,
                &DBusMenuAdaptor::ItemsPropertiesUpdated);
    }

    uint version() const { return 3; }
    QString textDirection() const { return u"ltr"_s; }
    QString status() const { return u"normal"_s; }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // Record types in these signatures are written with their namespace: the bus finds how to send
    // them by the type name moc records.
    uint GetLayout(int parentID, int recursionDepth, const QStringList& propertyNames,
                   quayline::DBusMenuLayoutItem& layout)
    {
        // The revision goes back with the layout, so the client can match it against
        // LayoutUpdated.
        layout = m_exporter->layout(parentID, recursionDepth, propertyNames);
        return m_exporter->revision();
    }
    quayline::DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        quayline::DBusMenuItemPropertiesList result;
        for (int id : ids) {
            // Unknown ids are skipped rather than reported.
            if (const auto properties = m_exporter->properties(id, propertyNames))
                result.append({id, *properties});
        }
        return result;
    }
    QDBusVariant GetProperty(int id, const QString& name)
    {
        const auto properties = m_exporter->properties(id, {name});
        return QDBusVariant(properties ? properties->value(name) : QVariant());
    }
    void Event(int id, const QString& eventID, const QDBusVariant& data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        m_exporter->handleEvent(id, eventID);
    }
    QList<int> EventGroup(const quayline::DBusMenuEventList& events)
    {
        QList<int> idErrors;
        for (const DBusMenuEvent& event : events) {
            if (!m_exporter->handleEvent(event.id, event.eventID))
                idErrors.append(event.id);
        }
        return idErrors;
    }
    bool AboutToShow(int id)
    {
        Q_UNUSED(id);
        // False tells the client that the menu needs no fresh layout before it is shown.
        return false;
    }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        for (int id : ids) {
            // Only ids that name no item are reported; no item ever asks for an update, so the
            // returned list is empty.
            if (id != 0 && !m_exporter->properties(id, {}))
                idErrors.append(id);
        }
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const quayline::DBusMenuItemPropertiesList& updatedProps,
                                const quayline::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter* m_exporter;
};
} // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection connection, const QString& path, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_path(path)
{
    registerDBusMenuTypes();
    new DBusMenuAdaptor(this);
    // Export finds the adaptor as this object's child, so the adaptor is created first. The result
    // is kept so the destructor unregisters only a path this exporter holds.
    m_exported = m_connection.registerObject(m_path, this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (m_exported)
        m_connection.unregisterObject(m_path);
    // The filter is removed so the menu no longer sends events to a destroyed exporter.
    if (m_menu)
        m_menu->removeEventFilter(this);
}

void DBusMenuExporter::setMenu(QMenu* menu)
{
    if (m_menu)
        m_menu->removeEventFilter(this);
    m_menu = menu;
    if (m_menu)
        m_menu->installEventFilter(this);
    // Any change of menu, including to none, bumps the revision and announces the whole tree again
    // from the root.
    ++m_revision;
    Q_EMIT layoutUpdated(m_revision, 0);
}

QAction* DBusMenuExporter::action(int id) const
{
    if (!m_menu || id < 1 || id > m_menu->actions().size())
        return nullptr;
    // Id 1 is the first action; 0, negative ids and ids past the end give null.
    return m_menu->actions().at(id - 1);
}

int DBusMenuExporter::idOf(const QAction* action) const
{
    // indexOf gives -1 for an action not in the menu, so the id comes out 0, as it also does
    // without a menu.
    return m_menu ? static_cast<int>(m_menu->actions().indexOf(action)) + 1 : 0;
}

DBusMenuLayoutItem DBusMenuExporter::layout(int parentID, int depth, const QStringList& propertyNames) const
{
    DBusMenuLayoutItem item;
    item.id = parentID;
    // No item other than the root has children here, so its layout is its properties alone; an
    // unknown id gives the bare id.
    if (parentID != 0) {
        if (const auto properties = this->properties(parentID, propertyNames))
            item.properties = *properties;
        return item;
    }
    item.properties = filtered({{u"children-display"_s, u"submenu"_s}}, propertyNames);
    // A depth of 0 asks for the root alone; any other depth, including -1 for all, gives the one
    // level of actions.
    if (depth == 0 || !m_menu)
        return item;
    const QList<QAction*> actions = m_menu->actions();
    for (int id = 1; id <= actions.size(); ++id)
        item.children.append({id, filtered(actionProperties(actions.at(id - 1)), propertyNames), {}});
    return item;
}

std::optional<QVariantMap> DBusMenuExporter::properties(int id, const QStringList& propertyNames) const
{
    if (id == 0)
        return filtered({{u"children-display"_s, u"submenu"_s}}, propertyNames);
    const QAction* found = action(id);
    if (!found)
        return std::nullopt;
    return filtered(actionProperties(found), propertyNames);
}

bool DBusMenuExporter::handleEvent(int id, const QString& eventID)
{
    QAction* found = action(id);
    if (!found)
        return false;
    // Disabled actions and separators do nothing, yet the event still counts as handled because
    // the id exists.
    if (eventID == u"clicked"_s && found->isEnabled() && !found->isSeparator()) {
        // Answer the call first: the action may open a window or end the process.
        QMetaObject::invokeMethod(
            found, [found] { found->trigger(); }, Qt::QueuedConnection);
    }
    return true;
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_menu) {
        switch (event->type()) {
        case QEvent::ActionChanged: {
            const auto* actionEvent = static_cast<QActionEvent*>(event);
            // Only the changed item is sent again, with no removed keys; an action not in this
            // menu has id 0 and is skipped.
            if (const int id = idOf(actionEvent->action()); id > 0)
                Q_EMIT itemsPropertiesUpdated({{id, actionProperties(actionEvent->action())}}, {});
            break;
        }
        case QEvent::ActionAdded:
        case QEvent::ActionRemoved:
            // Adding or removing an action shifts the ids of the actions after it, so clients must
            // fetch the layout again.
            ++m_revision;
            Q_EMIT layoutUpdated(m_revision, 0);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quayline

#include "DBusMenuExporter.moc"
