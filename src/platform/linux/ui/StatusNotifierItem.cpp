/*
 * Publishes a StatusItem on D-Bus as an org.kde.StatusNotifierItem through an adaptor. Its menu is
 * served by a DBusMenuExporter at menuPath. The constructor exports the object and claims a
 * per-instance service name, and show() then registers that name with the StatusNotifierWatcher.
 * Text-label changes are rate limited through a single-shot timer before they are signalled to the
 * bus. In a Cinnamon session the same state is also mirrored to an XAppStatusIcon, and the watcher
 * registration is withdrawn or restored as Cinnamon's monitor comes and goes.
 */
#include "platform/linux/ui/StatusNotifierItem.h"

#include "platform/linux/ui/DBusMenuExporter.h"
#include "platform/linux/ui/XAppStatusIcon.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QtEndian>
#include <optional>

using namespace Qt::StringLiterals;

namespace quayline {

Q_LOGGING_CATEGORY(lcStatusNotifier, "quayline.statusnotifier")

// One icon image: (iiay), width, height and ARGB32 pixels in network byte order.
struct StatusNotifierIcon {
    // Width and height are in pixels, and pixels holds width × height × 4 bytes.
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using StatusNotifierIconList = QList<StatusNotifierIcon>;

// The tooltip: (sa(iiay)ss), icon name, icon images, title and text.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierIconList icons;
    QString title;
    QString text;
};

} // namespace quayline

Q_DECLARE_METATYPE(quayline::StatusNotifierIcon)
Q_DECLARE_METATYPE(quayline::StatusNotifierToolTip)

namespace quayline {

// Found by QtDBus through argument-dependent lookup, so at global scope.
static QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierIcon& icon)
{
    argument.beginStructure();
    argument << icon.width << icon.height << icon.pixels;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierIcon& icon)
{
    argument.beginStructure();
    argument >> icon.width >> icon.height >> icon.pixels;
    argument.endStructure();
    return argument;
}

static QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.icons << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.icons >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

namespace {
StatusNotifierIconList iconImages(const QIcon& icon)
{
    StatusNotifierIconList images;
    // Several common panel sizes are offered so hosts can pick one; for example, 16 yields a 16×16
    // image of 1024 bytes.
    for (const int size : {16, 22, 32, 48, 64}) {
        const QImage image = icon.pixmap(QSize(size, size))
                                 .toImage()
                                 .scaled(size, size)
                                 .convertToFormat(QImage::Format_ARGB32);
        // A size the icon cannot render gives a null image, so that size is left out of the list.
        if (image.isNull())
            continue;
        StatusNotifierIcon entry{image.width(), image.height(), {}};
        entry.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<uchar*>(entry.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            // In ARGB32 each pixel is one native quint32 0xAARRGGBB. Writing it big-endian puts
            // the bytes in A, R, G, B order, whatever the host byte order.
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        images.append(entry);
    }
    return images;
}

// Exposes the item's state as the StatusNotifierItem properties, and forwards host calls to the
// item. Overlay, attention and window properties return fixed empty or zero values.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowID)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(quayline::StatusNotifierIconList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(quayline::StatusNotifierIconList OverlayIconPixmap READ noIcons)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(quayline::StatusNotifierIconList AttentionIconPixmap READ noIcons)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(quayline::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    {
        // With auto-relay off, only the three signals connected below reach the bus. Each is
        // relayed whenever the item emits its matching change signal.
        setAutoRelaySignals(false);
        connect(item, &StatusNotifierItem::toolTipChanged, this, &StatusNotifierItemAdaptor::NewToolTip);
        connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
        connect(item, &StatusNotifierItem::labelChanged, this, &StatusNotifierItemAdaptor::XAyatanaNewLabel);
    }

    QString category() const { return u"ApplicationStatus"_s; }
    // Id is the lowercased application name, while Title keeps the original case.
    QString id() const { return QCoreApplication::applicationName().toLower(); }
    QString title() const { return QCoreApplication::applicationName(); }
    QString status() const { return u"Active"_s; }
    int windowID() const { return 0; }
    QString emptyText() const { return {}; }
    QString iconName() const { return m_item->iconName(); }
    QString iconThemePath() const { return m_item->iconThemePath(); }
    // Made when a host first reads them.
    StatusNotifierIconList iconPixmap() const
    {
        // The cache is never reset. This holds because m_icon is only set by the item's
        // constructor.
        if (!m_icons)
            m_icons = iconImages(m_item->icon());
        return *m_icons;
    }
    StatusNotifierIconList noIcons() const { return {}; }
    // The tooltip has no icon, uses the application name as its title, and takes the accessible
    // text passed to setLabel as its body.
    StatusNotifierToolTip toolTip() const { return {QString(), {}, title(), m_item->toolTipText()}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const
    {
        // Menu is the same constant path that the constructor gives the menu exporter.
        return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::menuPath));
    }
    QString label() const { return m_item->label(); }
    QString labelGuide() const { return m_item->labelGuide(); }
    uint orderingIndex() const { return 0; }

public Q_SLOTS:
    void ContextMenu(int x, int y) { m_item->showContextMenu(x, y); }
    void Activate(int x, int y) { m_item->activate(x, y); }
    void SecondaryActivate(int x, int y)
    {
        Q_UNUSED(x);
        Q_UNUSED(y);
        m_item->secondaryActivate();
    }
    void Scroll(int delta, const QString& orientation) { m_item->scroll(delta, orientation); }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* m_item;
    mutable std::optional<StatusNotifierIconList> m_icons;
};
} // namespace

StatusNotifierItem::StatusNotifierItem(const QIcon& applicationIcon, QDBusConnection connection)
    : m_connection(std::move(connection))
    , m_icon(applicationIcon)
{
    // The counter is shared by all items in the process. It gives each item its own service name,
    // for example the second item in process 4242 gets org.kde.StatusNotifierItem-4242-2.
    static int instances = 0;
    qDBusRegisterMetaType<StatusNotifierIcon>();
    qDBusRegisterMetaType<StatusNotifierIconList>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    qRegisterMetaType<StatusNotifierIconList>("quayline::StatusNotifierIconList");

    m_labelTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, which would break the rate limit.
    m_labelTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_labelTimer, &QTimer::timeout, this, &StatusNotifierItem::publishLabel);

    // The adaptor is parented to this item, so the item owns it. It must exist before
    // registerObject, because ExportAdaptors exports only adaptors present at that time.
    new StatusNotifierItemAdaptor(this);
    m_menuExporter = new DBusMenuExporter(m_connection, QString::fromLatin1(menuPath), this);
    m_serviceName =
        u"org.kde.StatusNotifierItem-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++instances);
    // The && chain stops at the first failure: with no bus connection or no exported menu, neither
    // the object nor the service name is registered, and isAvailable() returns false.
    m_exported =
        m_connection.isConnected() && m_menuExporter->isExported() &&
        m_connection.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors) &&
        m_connection.registerService(m_serviceName);

    if (XAppStatusIcon::cinnamonSession(qgetenv("XDG_CURRENT_DESKTOP"))) {
        m_xapp = new XAppStatusIcon(m_connection, this);
        connect(m_xapp, &XAppStatusIcon::activated, this, &StatusItem::activated);
        connect(m_xapp, &XAppStatusIcon::middleClicked, this, &StatusNotifierItem::secondaryActivate);
        connect(m_xapp, &XAppStatusIcon::menuRequested, this,
                [this](const QPoint& position) { showContextMenu(position.x(), position.y()); });
        connect(m_xapp, &XAppStatusIcon::scrolled, this, &StatusItem::scrolled);
        connect(m_xapp, &XAppStatusIcon::monitorPresenceChanged, this,
                &StatusNotifierItem::xappMonitorChanged);
    }

    m_watcherWatch = new QDBusServiceWatcher(QString::fromLatin1(watcherService), m_connection,
                                             QDBusServiceWatcher::WatchForRegistration, this);
    // A watcher that starts or restarts knows nothing of earlier items, so the item registers
    // again, but only after show() has been called.
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (m_shown)
            registerWithWatcher();
    });
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Only names claimed in the constructor, or re-claimed by withdrawFromWatcher, are given back.
    if (m_exported) {
        m_connection.unregisterService(m_serviceName);
        m_connection.unregisterObject(QString::fromLatin1(itemPath));
    }
}

bool StatusNotifierItem::watcherPresent(const QDBusConnection& connection)
{
    return connection.isConnected() && connection.interface() &&
           connection.interface()->isServiceRegistered(QString::fromLatin1(watcherService)).value();
}

void StatusNotifierItem::setLabel(const QImage& image, const QString& accessibleText)
{
    Q_UNUSED(image);
    // The image is ignored, because showsLabelImage() is false. Unchanged text emits nothing,
    // which keeps hosts from re-reading the tooltip needlessly.
    if (accessibleText == m_toolTip)
        return;
    m_toolTip = accessibleText;
    if (m_xapp)
        m_xapp->setToolTip(m_toolTip);
    Q_EMIT toolTipChanged();
}

void StatusNotifierItem::setTextLabel(const QString& label, const QString& guide)
{
    // The newest values are always stored, so a burst of calls during the wait publishes only the
    // last one.
    m_pendingLabel = label;
    m_pendingGuide = guide;
    if (m_labelTimer.isActive())
        return;
    // With no label published yet, the full interval is assumed so the first call goes out at
    // once. For example, if the last publish was 50 ms ago, the timer waits 150 ms.
    const qint64 since =
        m_sinceLabelPublished.isValid() ? m_sinceLabelPublished.elapsed() : minimumLabelIntervalMs;
    if (since >= minimumLabelIntervalMs)
        publishLabel();
    else
        m_labelTimer.start(int(minimumLabelIntervalMs - since));
}

void StatusNotifierItem::publishLabel()
{
    // A pending value equal to what was last published neither signals nor restarts the interval
    // clock.
    if (m_pendingLabel == m_label && m_pendingGuide == m_guide)
        return;
    m_label = m_pendingLabel;
    m_guide = m_pendingGuide;
    m_sinceLabelPublished.start();
    if (m_xapp)
        m_xapp->setLabel(m_label);
    Q_EMIT labelChanged(m_label, m_guide);
}

void StatusNotifierItem::setIconName(const QString& name, const QString& themeFolder)
{
    if (name == m_iconName && themeFolder == m_iconThemePath)
        return;
    m_iconName = name;
    m_iconThemePath = themeFolder;
    if (m_xapp) {
        // Cinnamon's applet knows no theme path of ours, but takes the path of an image file.
        const QString file = u"%1/hicolor/48x48/apps/%2.png"_s.arg(themeFolder, name);
        // Passes the image file only when a theme folder is given and the file exists, for example
        // folder T and name n give T/hicolor/48x48/apps/n.png; otherwise the bare icon name is
        // passed.
        m_xapp->setIconName(!themeFolder.isEmpty() && QFileInfo(file).isFile() ? file : name);
    }
    Q_EMIT iconChanged();
}

void StatusNotifierItem::setMenu(QMenu* menu)
{
    // m_menu is kept for local popups in showContextMenu, and the exporter mirrors the same menu
    // over dbusmenu.
    m_menu = menu;
    m_menuExporter->setMenu(menu);
}

void StatusNotifierItem::show()
{
    // m_shown is recorded so that a later watcher appearance or monitor loss can register again.
    m_shown = true;
    registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher()
{
    // Nothing is sent while Cinnamon's monitor shows the item, since the watcher's host would show
    // it a second time.
    if (!m_exported || (m_xapp && m_xapp->shownByMonitor()))
        return;
    // The flag is set before any reply arrives. A failed call is only logged, and the flag stays
    // set.
    m_registered = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                                       QString::fromLatin1(watcherService), u"RegisterStatusNotifierItem"_s);
    call << m_serviceName;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            qCWarning(lcStatusNotifier)
                << "The panel did not take the status item:" << finished->error().message();
        // The watcher deletes itself once the asynchronous call completes, whether it succeeded or
        // failed.
        finished->deleteLater();
    });
}

void StatusNotifierItem::withdrawFromWatcher()
{
    if (!m_registered)
        return;
    m_registered = false;
    // Re-claiming the name right away keeps the item reachable for Cinnamon's applet. If the claim
    // fails, m_exported becomes false and later registrations are skipped.
    m_connection.unregisterService(m_serviceName);
    m_exported = m_connection.registerService(m_serviceName);
}

void StatusNotifierItem::xappMonitorChanged(bool present)
{
    // When the monitor appears the item leaves the watcher's list. When it goes away the item
    // re-registers, but only if show() has been called.
    if (present)
        withdrawFromWatcher();
    else if (m_shown)
        registerWithWatcher();
}

void StatusNotifierItem::activate(int x, int y)
{
    // Panels that do not know where the item is send 0, 0.
    Q_EMIT activated(x == 0 && y == 0 ? QRect() : QRect(x, y, 1, 1));
}

void StatusNotifierItem::secondaryActivate()
{
    Q_EMIT secondaryActivated();
}

void StatusNotifierItem::scroll(int delta, const QString& orientation)
{
    // Horizontal scrolling and zero deltas are dropped. Only the sign of delta counts, so 120 and
    // 1 both give one step up.
    if (delta == 0 || orientation.compare(u"vertical"_s, Qt::CaseInsensitive) != 0)
        return;
    // Panels send wheel units or single steps; either way one call is one step.
    Q_EMIT scrolled(delta > 0 ? 1 : -1);
}

void StatusNotifierItem::showContextMenu(int x, int y)
{
    // x and y are used as they arrive from the panel. Without a menu, the request is ignored.
    if (m_menu)
        m_menu->popup(QPoint(x, y));
}

} // namespace quayline

#include "StatusNotifierItem.moc"
