#pragma once

#include "state/AppState.h"

#include <QObject>
#include <QRect>
#include <memory>

namespace quayline {

class ApplicationBus;
class DropdownPanel;
class MenuBarLabel;
class QuoteStrip;
class SettingsWindowController;
class StatusItem;
class StatusMenu;
class StatusTextLabel;

// The running application: the one AppState, the status item with its label and menu, the dropdown
// panel under it, the settings window and the application's object on the session bus.
class ApplicationShell : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Open the panel at start, as if the status item had been clicked.
        bool showPanel = false;
    };

    ApplicationShell(AppStateDependencies dependencies, Options options, QObject* parent = nullptr);
    ~ApplicationShell() override;

    AppState& state() { return *m_state; }
    // Made on first use: most sessions never open the panel.
    DropdownPanel& panel();
    SettingsWindowController& settingsWindow() { return *m_settingsWindow; }
    StatusItem& statusItem() { return *m_statusItem; }
    StatusMenu& statusMenu() { return *m_statusMenu; }
    QuoteStrip& quoteStrip() { return *m_strip; }
    // The application's object on the session bus; null until claimBusName() succeeded.
    ApplicationBus* bus() { return m_bus.get(); }

    // Takes the application's name on the session bus and offers its object there. False when
    // another instance holds the name or there is no session bus.
    bool claimBusName(const QString& serviceName);

    // Opens the panel near `anchor` (the status item's place, or a clicked point as a 1 x 1
    // rectangle); with an invalid anchor, under the status item when its place is known.
    void showPanel(const QRect& anchor = QRect());
    // Opens the panel near `anchor`, or closes it when it is open.
    void togglePanel(const QRect& anchor = QRect());
    // Moves the headline `steps` instruments on through the selection, wrapping at either end.
    void stepHeadline(int steps);

    // The notification that offers the desktop shell's extension, when it is installed but off.
    static constexpr char shellExtensionOfferIdentifier[] = "shell-extension-offer";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpStatusItem();
    void updateStatusItem();
    void updateTextLabel();
    void setUpQuoteStrip(bool trayAvailable);
    // Shows or hides the quote strip as the preference says.
    void updateQuoteStrip();
    // The label follows the screen's pixel ratio and the theme's text colour.
    void updateLabelAppearance();
    // Asks the desktop's shell about the application's extension: the strip's default follows it,
    // and an installed extension that is off is offered once.
    void followShellExtension();
    void enableShellExtensionFromOffer();
    QString currentDesktop() const;

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MenuBarLabel> m_label;
    std::unique_ptr<StatusTextLabel> m_textLabel;
    std::unique_ptr<StatusMenu> m_statusMenu;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<DropdownPanel> m_panel;
    std::unique_ptr<QuoteStrip> m_strip;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<ApplicationBus> m_bus;
    // Where the panel opened last, for a request that comes without a place.
    QRect m_lastPanelAnchor;
    std::shared_ptr<Notifier> m_notifier;
};

} // namespace quayline
