#include "app/ApplicationShell.h"

#include "app/AppIconFactory.h"
#include "app/SettingsWindowController.h"
#include "menubar/DropdownPanel.h"
#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarLabel.h"
#include "platform/ui/StatusItem.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QScreen>

Q_LOGGING_CATEGORY(lcShell, "quayline.shell")

ApplicationShell::ApplicationShell(AppStateDependencies dependencies, Options options, QObject* parent)
    : QObject(parent)
{
    const QIcon icon = AppIconFactory::applicationIcon();
    QApplication::setWindowIcon(icon);

    const std::shared_ptr<Notifier> notifier = dependencies.notifier;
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
    // A click on a price alert shows the quotes.
    if (notifier) {
        connect(notifier.get(), &Notifier::activated, this, [this] {
            if (!m_panel->isVisible())
                m_panel->showUnder(m_statusItem->geometry());
        });
    }

    const bool trayAvailable = m_statusItem->isAvailable();
    if (trayAvailable)
        m_statusItem->show();
    else
        qCWarning(lcShell) << "No system tray on this desktop; the panel opens on its own instead.";
    if (options.showPanel || !trayAvailable)
        m_panel->showUnder(trayAvailable ? m_statusItem->geometry() : QRect());
}

ApplicationShell::~ApplicationShell()
{
    qApp->removeEventFilter(this);
    // The views go before the state they follow.
    m_panel.reset();
    m_settingsWindow.reset();
    m_label.reset();
    m_statusItem.reset();
}

void ApplicationShell::togglePanel()
{
    if (m_panel->isVisible())
        m_panel->hide();
    else if (!m_panel->closedJustNow())
        m_panel->showUnder(m_statusItem->geometry());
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
