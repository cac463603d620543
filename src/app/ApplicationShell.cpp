#include "app/ApplicationShell.h"

#include "app/AppIconFactory.h"
#include "app/AppIconTheme.h"
#include "app/ApplicationBus.h"
#include "app/SettingsWindowController.h"
#include "app/StatusMenu.h"
#include "menubar/DropdownPanel.h"
#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/PanelPlacement.h"
#include "menubar/QuoteStrip.h"
#include "menubar/StatusTextLabel.h"
#include "menubar/TickerAnimation.h"
#include "platform/DesktopIntegration.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/WindowSystem.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace quayline {

Q_LOGGING_CATEGORY(lcShell, "quayline.shell")

namespace {
// For launch measurements: prints the moment `label` first holds a price to standard error, on the
// monotonic clock, once.
void reportFirstPricedLabel(MenuBarLabel& label, const AppState& state)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&label, &MenuBarLabel::updated, &label, [&state, connection] {
        if (state.summary().priceText.isEmpty())
            return;
        QObject::disconnect(*connection);
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "quayline: first priced label at %lld ns\n",
                     static_cast<long long>(std::chrono::nanoseconds(now).count()));
    });
}
} // namespace

ApplicationShell::ApplicationShell(AppStateDependencies dependencies, Options options, QObject* parent)
    : QObject(parent)
{
    const QIcon icon = AppIconFactory::applicationIcon();
    QApplication::setWindowIcon(icon);

    const std::shared_ptr<Notifier> notifier = dependencies.notifier;
    m_state = AppState::bootstrap(std::move(dependencies));

    m_statusItem = createStatusItem(icon);
    // Panels that load the icon by name find it in the install tree, or in a folder written for
    // a program that runs from elsewhere.
    if (m_statusItem->showsTextLabel()) {
        m_statusItem->setIconName(QString::fromLatin1(AppIconTheme::iconName),
                                  AppIconTheme::folder(QCoreApplication::applicationDirPath(),
                                                       AppIconTheme::defaultWritableFolder()));
    }
    m_settingsWindow = std::make_unique<SettingsWindowController>(*m_state);
    setUpStatusItem();
    // A click on a price alert shows the quotes; one on the extension's offer turns the extension on.
    m_notifier = notifier;
    if (notifier) {
        connect(notifier.get(), &Notifier::activated, this, [this](const QString& identifier) {
            if (identifier == QLatin1StringView(shellExtensionOfferIdentifier))
                enableShellExtensionFromOffer();
            else if (!m_panel || !m_panel->isVisible())
                showPanel();
        });
    }

    const bool trayAvailable = m_statusItem->isAvailable();
    if (trayAvailable)
        m_statusItem->show();
    else
        qCWarning(lcShell)
            << "No system tray on this desktop; the quotes show in a strip on the desktop instead.";
    setUpQuoteStrip(trayAvailable);
    // Off unless asked for: the launch benchmark under bench/ sets it.
    if (qEnvironmentVariableIsSet("QUAYLINE_REPORT_FIRST_PRICE"))
        reportFirstPricedLabel(m_strip->isVisible() ? m_strip->label() : *m_label, *m_state);

    if (options.showPanel && trayAvailable) {
        // The tray places the item after this turn of the event loop; its place is known then.
        QTimer::singleShot(500, this, [this] { showPanel(); });
    } else if (options.showPanel || (!trayAvailable && !m_strip->isVisible())) {
        showPanel(m_strip->isVisible() ? m_strip->frameGeometry() : QRect());
    }
}

ApplicationShell::~ApplicationShell()
{
    qApp->removeEventFilter(this);
    // The views go before the state they follow.
    m_bus.reset();
    // The panel may be the strip's popup: it goes first.
    m_panel.reset();
    m_strip.reset();
    m_settingsWindow.reset();
    m_statusItem.reset();
    m_statusMenu.reset();
    m_textLabel.reset();
    m_label.reset();
}

DropdownPanel& ApplicationShell::panel()
{
    if (!m_panel) {
        m_panel = std::make_unique<DropdownPanel>(*m_state);
        connect(m_panel.get(), &DropdownPanel::settingsRequested, m_settingsWindow.get(),
                &SettingsWindowController::show);
    }
    return *m_panel;
}

void ApplicationShell::setUpStatusItem()
{
    // The image label, where the item shows one.
    m_label = std::make_unique<MenuBarLabel>(*m_state);
    m_label->setDrawsImage(m_statusItem->showsLabelImage());
    // Nothing else draws the moving ticker yet, so the ticker only needs its fast steps here.
    TickerAnimation::of(*m_state).setDrawn(m_statusItem->showsLabelImage());
    updateLabelAppearance();
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ApplicationShell::updateLabelAppearance);
    qApp->installEventFilter(this);
    connect(m_label.get(), &MenuBarLabel::updated, this, &ApplicationShell::updateStatusItem);
    updateStatusItem();

    // The text label, where the panel shows one beside the icon.
    m_textLabel = std::make_unique<StatusTextLabel>(*m_state);
    m_textLabel->setActive(m_statusItem->showsTextLabel());
    connect(m_textLabel.get(), &StatusTextLabel::changed, this, &ApplicationShell::updateTextLabel);
    updateTextLabel();

    m_statusMenu = std::make_unique<StatusMenu>(*m_state);
    // From the menu the panel opens where the pointer is: on the menu, just under the item. A
    // Wayland client does not learn where the pointer is outside its own windows; there the panel
    // opens under the item as showPanel() finds it.
    connect(m_statusMenu.get(), &StatusMenu::showQuotesRequested, this, [this] {
        const bool pointerKnown = !QGuiApplication::platformName().startsWith(u"wayland"_s);
        showPanel(pointerKnown ? QRect(QCursor::pos(), QSize(1, 1)) : QRect());
    });
    connect(m_statusMenu.get(), &StatusMenu::settingsRequested, m_settingsWindow.get(),
            &SettingsWindowController::show);
    connect(m_statusMenu.get(), &StatusMenu::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    m_statusItem->setMenu(m_statusMenu.get());

    connect(m_statusItem.get(), &StatusItem::activated, this, &ApplicationShell::togglePanel);
    connect(m_statusItem.get(), &StatusItem::secondaryActivated, this, [this] { m_state->refresh(); });
    connect(m_statusItem.get(), &StatusItem::scrolled, this, &ApplicationShell::stepHeadline);
}

bool ApplicationShell::claimBusName(const QString& serviceName)
{
    auto bus = std::make_unique<ApplicationBus>(*m_state, QDBusConnection::sessionBus());
    if (!bus->claim(serviceName))
        return false;
    connect(bus.get(), &ApplicationBus::showPanelRequested, this, [this] { showPanel(); });
    connect(bus.get(), &ApplicationBus::showSettingsRequested, m_settingsWindow.get(),
            &SettingsWindowController::show);
    connect(bus.get(), &ApplicationBus::quitRequested, qApp, &QCoreApplication::quit);
    connect(bus.get(), &ApplicationBus::headlineStepRequested, this, &ApplicationShell::stepHeadline);
    m_bus = std::move(bus);
    return true;
}

void ApplicationShell::setUpQuoteStrip(bool trayAvailable)
{
    m_strip = std::make_unique<QuoteStrip>(*m_state);
    connect(m_strip.get(), &QuoteStrip::clicked, this, &ApplicationShell::togglePanel);
    // The same menu as the status item's.
    connect(m_strip.get(), &QuoteStrip::menuRequested, m_statusMenu.get(),
            [this](const QPoint& position) { m_statusMenu->popup(position); });
    connect(m_statusMenu.get(), &StatusMenu::quoteStripToggled, m_state.get(), &AppState::setQuoteStripShown);
    m_state->setQuoteStripShownByDefault(
        QuoteStrip::shownByDefault(trayAvailable, WindowSystem::hasStatusNotifierHost()));
    followShellExtension();
    connect(m_state.get(), &AppState::quoteStripShownChanged, this, &ApplicationShell::updateQuoteStrip);
    updateQuoteStrip();
}

QString ApplicationShell::currentDesktop() const
{
    return m_state->dependencies().environment().value(u"XDG_CURRENT_DESKTOP"_s);
}

void ApplicationShell::followShellExtension()
{
    queryShellExtension(this, currentDesktop(), [this](ShellExtensionState state) {
        // Where the desktop's shell shows the quotes itself, the strip is off unless the user turned
        // it on.
        if (state == ShellExtensionState::Enabled)
            m_state->setQuoteStripShownByDefault(false);
        // Installed but off: said once, with a click that turns it on.
        AppSettingsStore& store = m_state->store();
        if (state != ShellExtensionState::Installed || store.boolean(Preference::ShellExtensionOffered) ||
            !m_notifier)
            return;
        store.setBoolean(Preference::ShellExtensionOffered, true);
        store.sync();
        m_notifier->post(
            QString::fromLatin1(shellExtensionOfferIdentifier), tr("Show Quayline in the top bar"),
            tr("The Quayline extension of GNOME Shell is installed but turned off. Click here to "
               "turn it on and see your quotes in the top bar."));
    });
}

void ApplicationShell::enableShellExtensionFromOffer()
{
    enableShellExtension(this, currentDesktop(), [this](bool enabled) {
        if (enabled)
            m_state->setQuoteStripShownByDefault(false);
    });
}

void ApplicationShell::updateQuoteStrip()
{
    const bool shown = m_state->quoteStripShown();
    if (shown != m_strip->isVisible()) {
        if (shown) {
            m_strip->restorePosition();
            m_strip->show();
        } else {
            m_strip->hide();
        }
    }
    TickerAnimation::of(*m_state).setDrawn(m_statusItem->showsLabelImage() || shown);
}

void ApplicationShell::showPanel(const QRect& anchor)
{
    // The clicked place, else the status item's, else the strip's; without any the panel opens at
    // the top right of the screen.
    QRect place = anchor;
    if (!place.isValid() && m_statusItem->isAvailable())
        place = m_statusItem->geometry();
    if (!place.isValid() && m_strip && m_strip->isVisible())
        place = m_strip->frameGeometry();
    // A status item whose place the host keeps to itself (a notification's "Show Quotes" asks
    // without a click): where it was last clicked, else the end of the panel on the screen.
    if (!place.isValid())
        place = m_lastPanelAnchor;
    if (!place.isValid()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            place = PanelPlacement::panelEdgeAnchor(screen->geometry(), screen->availableGeometry());
    }
    m_lastPanelAnchor = place;
    // Under Wayland only a popup of one of the application's windows has a place the application
    // chooses: with the strip shown, the panel opens as the strip's popup, next to it. A panel
    // without that parent is placed by the compositor.
    DropdownPanel& dropdown = panel();
    QWidget* owner =
        WindowSystem::placesWindowsItself() && m_strip && m_strip->isVisible() ? m_strip.get() : nullptr;
    if (dropdown.parentWidget() != owner)
        dropdown.setParent(owner, dropdown.windowFlags());
    dropdown.showUnder(place);
}

void ApplicationShell::togglePanel(const QRect& anchor)
{
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    else if (!m_panel || !m_panel->closedJustNow())
        showPanel(anchor);
}

void ApplicationShell::stepHeadline(int steps)
{
    QStringList ids;
    for (const QuoteSnapshot& quote : m_state->quotes())
        ids.append(quote.instrument.id);
    if (ids.isEmpty() || steps == 0)
        return;
    // The headline shown is the chosen one, else the first quote.
    const qsizetype current = std::max<qsizetype>(0, ids.indexOf(m_state->headlineInstrumentID()));
    const qsizetype count = ids.size();
    const qsizetype next = ((current + steps) % count + count) % count;
    if (ids.at(next) != m_state->headlineInstrumentID())
        m_state->chooseHeadline(ids.at(next));
}

bool ApplicationShell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        updateLabelAppearance();
    return QObject::eventFilter(watched, event);
}

void ApplicationShell::updateLabelAppearance()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_label->setDevicePixelRatio(screen->devicePixelRatio());
    m_label->setLabelColor(MenuBarColors::defaultLabelColor());
}

void ApplicationShell::updateStatusItem()
{
    m_statusItem->setLabel(m_label->image(), m_label->accessibleText());
}

void ApplicationShell::updateTextLabel()
{
    m_statusItem->setTextLabel(m_textLabel->text(), m_textLabel->guide());
}

} // namespace quayline
