#pragma once

#include "platform/DesktopIntegration.h"
#include "settings/SettingsCard.h"

#include <functional>

class QLabel;

namespace quayline {

class ToggleSwitch;

// How the settings reach the application's extension of the desktop's shell; tests put their own
// in place of the running shell.
struct ShellExtensionAccess {
    // Calls `done` with the extension's state, in `context`'s thread while it lives.
    std::function<void(QObject* context, std::function<void(ShellExtensionState)> done)> query;
    // Enables or disables the extension; `done` gets whether the shell did it.
    std::function<void(QObject* context, bool enable, std::function<void(bool)> done)> setEnabled;

    // The running desktop's shell (GNOME Shell when XDG_CURRENT_DESKTOP names GNOME).
    static ShellExtensionAccess platform();
};

// The card with the switch that shows Quayline in the GNOME top bar by enabling its extension.
// Shown only where the extension is installed; the switch shows what the shell reports each time
// the settings are shown (sync()), since the user may change it in the desktop's own extension
// manager.
class ShellExtensionCard : public SettingsCard {
    Q_OBJECT
public:
    explicit ShellExtensionCard(ShellExtensionAccess access, QWidget* parent = nullptr);

    // Asks the shell for the extension's state and shows it.
    void sync();

private:
    void showState(ShellExtensionState state);

    ShellExtensionAccess m_access;
    ToggleSwitch* m_switch = nullptr;
    QLabel* m_error = nullptr;
    bool m_changing = false;
};

} // namespace quayline
