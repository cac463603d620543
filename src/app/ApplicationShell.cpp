#include "app/ApplicationShell.h"

#include "app/AppIconFactory.h"
#include "app/SettingsWindowController.h"
#include "menubar/DropdownPanel.h"
#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/QuoteStrip.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/WindowSystem.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QScreen>
#include <QTimer>

Q_LOGGING_CATEGORY(lcShell, "quayline.shell")

ApplicationShell::ApplicationShell(AppStateDependencies dependencies, Options options, QObject* parent)
    : QObject(parent)
{
    const QIcon icon = AppIconFactory::applicationIcon();
    QApplication::setWindowIcon(icon);

    m_state = AppState::bootstrap(std::move(dependencies));

    m_statusItem = createStatusItem(icon);
    m_label = std::make_unique<MenuBarLabel>(*m_state);
    m_label->setDrawsImage(m_statusItem->showsLabelImage());
    updateLabelAppearance();
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ApplicationShell::updateLabelAppearance);
    qApp->installEventFilter(this);
    connect(m_label.get(), &MenuBarLabel::updated, this, &ApplicationShell::updateStatusItem);
    updateStatusItem();

    m_panel = std::make_unique<DropdownPanel>(*m_state);
    m_settingsWindow = std::make_unique<SettingsWindowController>(*m_state);
    connect(m_panel.get(), &DropdownPanel::settingsRequested, m_settingsWindow.get(),
            &SettingsWindowController::show);
    connect(m_statusItem.get(), &StatusItem::activated, this, &ApplicationShell::togglePanel);

    const bool trayAvailable = m_statusItem->isAvailable();
    if (trayAvailable)
        m_statusItem->show();
    else
        qCWarning(lcShell)
            << "No system tray on this desktop; the quotes show in a strip on the desktop instead.";

    m_strip = std::make_unique<QuoteStrip>(*m_state);
    connect(m_strip.get(), &QuoteStrip::clicked, this, &ApplicationShell::togglePanelAt);
    connect(m_strip.get(), &QuoteStrip::menuRequested, this, &ApplicationShell::showMenu);
    m_state->setQuoteStripShownByDefault(
        QuoteStrip::shownByDefault(trayAvailable, WindowSystem::hasStatusNotifierHost()));
    connect(m_state.get(), &AppState::quoteStripShownChanged, this, &ApplicationShell::updateQuoteStrip);
    updateQuoteStrip();

    if (options.showPanel && trayAvailable) {
        // The tray places the item after this turn of the event loop; its geometry is known then.
        QTimer::singleShot(500, this, [this] { m_panel->showUnder(m_statusItem->geometry()); });
    } else if (options.showPanel || (!trayAvailable && !m_strip->isVisible())) {
        m_panel->showUnder(m_strip->isVisible() ? m_strip->frameGeometry() : QRect());
    }
}

ApplicationShell::~ApplicationShell()
{
    qApp->removeEventFilter(this);
    // The views go before the state they follow.
    m_menu.reset();
    m_strip.reset();
    m_panel.reset();
    m_settingsWindow.reset();
    m_label.reset();
    m_statusItem.reset();
}

void ApplicationShell::togglePanel()
{
    togglePanelAt(m_statusItem->geometry());
}

void ApplicationShell::togglePanelAt(const QRect& anchor)
{
    if (m_panel->isVisible())
        m_panel->hide();
    else if (!m_panel->closedJustNow())
        m_panel->showUnder(anchor);
}

void ApplicationShell::updateQuoteStrip()
{
    if (m_state->quoteStripShown() == m_strip->isVisible())
        return;
    if (m_state->quoteStripShown()) {
        m_strip->restorePosition();
        m_strip->show();
    } else {
        m_strip->hide();
    }
}

void ApplicationShell::showMenu(const QPoint& position)
{
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        QAction* strip = m_menu->addAction(tr("Show Quote Strip on the Desktop"));
        strip->setCheckable(true);
        connect(strip, &QAction::triggered, m_state.get(), &AppState::setQuoteStripShown);
        connect(m_menu.get(), &QMenu::aboutToShow, this,
                [this, strip] { strip->setChecked(m_state->quoteStripShown()); });
        m_menu->addAction(tr("Settings..."), m_settingsWindow.get(), &SettingsWindowController::show);
        m_menu->addSeparator();
        m_menu->addAction(tr("Quit"), qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    m_menu->popup(position);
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
