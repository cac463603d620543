#pragma once

#include "state/AppState.h"

#include <QObject>
#include <memory>

class DropdownPanel;
class MenuBarLabel;
class QMenu;
class QuoteStrip;
class SettingsWindowController;
class StatusItem;

// The running application: the one AppState, the status item with its label, the dropdown panel
// under it and the settings window.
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
    DropdownPanel& panel() { return *m_panel; }
    SettingsWindowController& settingsWindow() { return *m_settingsWindow; }

    void togglePanel();
    // Opens the panel against `anchor`, or closes it when it is open.
    void togglePanelAt(const QRect& anchor);
    QuoteStrip& quoteStrip() { return *m_strip; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateStatusItem();
    // The label follows the screen's pixel ratio and the theme's text colour.
    void updateLabelAppearance();
    // Shows or hides the quote strip as the preference says.
    void updateQuoteStrip();
    void showMenu(const QPoint& position);

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MenuBarLabel> m_label;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<DropdownPanel> m_panel;
    std::unique_ptr<QuoteStrip> m_strip;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
};
